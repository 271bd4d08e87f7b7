#pragma once
// What the user can do about a capture failure, from libpcap's or the capture helper's text and
// from where this copy's capture helper lies: the package's helper gets its right from the group
// murmel-capture, a built one from a file capability that scripts/grant-capture.sh (or ./run.sh)
// grants.
#include <QString>

#include <string>

namespace murmel {

enum class THelperKind {
    Installed, // in a libexec/murmel folder: set up by the package (or as the README says)
    Built,     // anywhere else: beside the built programs
    Missing,   // none found
};

THelperKind HelperKindOf(const std::string& helperPath);

// A sentence to append to the reason (with its leading blank), or empty when there is no hint.
QString CaptureHint(const std::string& error, const std::string& helperPath);

} // namespace murmel
