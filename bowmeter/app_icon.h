#pragma once
// Icon 128, the program's own picture of an arc with its chord, in every size it is drawn at.

#include <QIcon>

namespace bowmeter {

QIcon AppIcon();

}  // namespace bowmeter
