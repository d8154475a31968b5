#include <gtest/gtest.h>
#include "playback/Equalizer.h"
TEST(Equalizer, Placeholder) { velm::Equalizer eq; (void)eq; }
