/*
 * Joins the escaped file name and the failure's description into one line.
 */
#include "viewer/load_messages.h"

namespace colorquant {

std::string loadFailureLine(std::string_view fileName, const Failure& failure) {
    return "colorquant: " + printableText(fileName) + ": " + describeFailure(failure) + "\n";
}

}  // namespace colorquant
