// The other pictures of the shown one's folder, for going through a class's pictures in turn.
#pragma once

#include <string>
#include <vector>

namespace colorquant {

// The files of the picture's folder to try after it (forward) or before it, nearest first,
// wrapping at the ends and ending with the picture itself: names in the order ls gives them
// (the collation of the environment's locale), hidden files left out as ls leaves them, each
// path written as the picture's was ("photos/b.jpg" after "photos/a.jpg", "b.jpg" after "a.jpg").
// Only regular files; which of them a loader reads is found by loading them.
std::vector<std::string> picturesAround(const std::string& picture, bool forward);

// The regular files of a folder in the same order, each as folder/name ("photos/a.jpg"), for a
// folder named in place of a picture; none where it cannot be read.
std::vector<std::string> picturesIn(const std::string& folder);

}  // namespace colorquant
