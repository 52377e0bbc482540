#include "viewer/load_messages.h"

namespace colorquant {

std::string loadFailureLine(std::string_view fileName, const LoadFailure& failure) {
    return "colorquant: " + printableText(fileName) + ": " + describeLoadFailure(failure) + "\n";
}

}  // namespace colorquant
