/*
 * Supplies a track's display text, taking the path's stem when untitled.
 */
#include "library/LibraryTrack.h"

namespace velm {

std::string LibraryTrack::displayTitle() const { return tags.title.empty() ? path.stem().string() : tags.title; }

}  // namespace velm
