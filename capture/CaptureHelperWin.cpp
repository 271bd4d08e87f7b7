// Windows has no capture helper: the packet driver decides who may capture (its
// administrators-only option), so capture runs in the program's own process. Every way to the
// helper reports that it is not there.
#include "capture/CaptureHelper.h"

namespace murmel {

namespace {
constexpr const char* kNoHelper = "There is no capture helper on Windows";
} // namespace

std::string FindCaptureHelper() {
    return {};
}

std::string CaptureHelperPlaces() {
    return "nowhere: capture runs in the program's own process on Windows";
}

std::shared_ptr<TCaptureHelper>
TCaptureHelper::Start(const std::string&, const std::vector<std::string>&, std::string& error) {
    error = kNoHelper;
    return nullptr;
}

TCaptureHelper::~TCaptureHelper() = default;

int TCaptureHelper::TakeOutputFd() {
    return -1;
}

bool TCaptureHelper::Send(std::string_view) {
    return false;
}

void TCaptureHelper::CloseInput() {}

bool TCaptureHelper::ReadReports() {
    return false;
}

void TCaptureHelper::HandleLine(std::string) {}

void TCaptureHelper::Finish(int) {}

std::string TCaptureHelper::EndText() const {
    return kNoHelper;
}

std::optional<std::vector<TAdapterEntry>>
ListAdaptersThroughHelper(const std::string&, std::string& error, std::size_t* leftOut) {
    if (leftOut != nullptr)
        *leftOut = 0;
    error = kNoHelper;
    return std::nullopt;
}

} // namespace murmel
