#pragma once
// The source and build folders the tests read fixtures from and write pictures to. They come from one
// small library rather than a definition on every test's command line: compile commands then hold no
// absolute folder, and a fresh clone elsewhere still finds the test objects in ccache.

namespace velm::test {

const char* sourceDir();
const char* binaryDir();

}  // namespace velm::test
