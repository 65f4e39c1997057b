#pragma once
// How many threads one load or save of a picture may use. A program that handles several pictures at
// once lowers it, so that the pictures together do not ask for more threads than the machine has cores.

namespace bowmeter {

// Sets the limit; values below 1 count as 1.
void SetCodecThreadLimit(int threads);
// The limit: by default the machine's hardware threads, at most 8 (a PNG save gains little past that).
int CodecThreadLimit();

}  // namespace bowmeter
