#pragma once
// How many threads one load or save of a picture uses unless its settings say otherwise (CodecSettings).

namespace bowmeter {

// The machine's hardware threads, at most 8 (a PNG save gains little past that).
int DefaultCodecThreads();

}  // namespace bowmeter
