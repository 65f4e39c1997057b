#include "bowmeter/window_system_start.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bowmeter {

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Message handlers are plain functions, so what they hold lives here; the start runs once, on one thread.
std::vector<HeldMessage>& Held() {
    static std::vector<HeldMessage> held;
    return held;
}
QtMessageHandler previousHandler = nullptr;

void PassOn(const HeldMessage& message) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
    if (previousHandler != nullptr) {
        previousHandler(message.type, context, message.text);
    } else {
        (void)std::fprintf(stderr, "%s\n", qPrintable(message.text));
    }
}

void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg && text.contains(QStringLiteral("platform plugin"))) {
        // "This application failed to start because no Qt platform plugin could be initialized ..."
        (void)std::fputs(kNoDisplayMessage, stderr);
        std::_Exit(1);
    }
    const HeldMessage message{type, QByteArray(context.category != nullptr ? context.category : ""), text};
    if (type == QtFatalMsg) {
        for (const HeldMessage& earlier : Held()) {
            PassOn(earlier);
        }
        PassOn(message);
        return;  // Qt aborts after a fatal message, as it always does
    }
    Held().push_back(message);
}

}  // namespace

void StartWindowSystem(const std::function<void()>& makeApplication) {
    previousHandler = qInstallMessageHandler(WhileStarting);
    makeApplication();
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& message : Held()) {
        PassOn(message);
    }
    Held().clear();
}

}  // namespace bowmeter
