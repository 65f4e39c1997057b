#pragma once
// A program started with standard input, output or error closed would hand those numbers to the next
// files it opens, and then write its messages into them (a saved picture, for one). Opening /dev/null
// on each closed one at start-up, as the standard tools do, keeps 0, 1 and 2 from ever naming a file.

namespace bowmeter {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed: for reading on 0, for writing on 1
// and 2. False when one stays closed (no /dev/null); the caller then has nothing safe to write to.
bool OpenNullOnClosedStandardDescriptors() noexcept;

}  // namespace bowmeter
