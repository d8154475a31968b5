#include <gtest/gtest.h>
#include "playback/Equalizer.h"
TEST(Player, Placeholder) { velm::Equalizer eq; (void)eq; }
