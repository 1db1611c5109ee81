/*
 * Turns a help request into one page of the HTML help and opens it in the web browser. WinHelp
 * records the request, gets the page from HelpPageFor, checks that it exists and launches it. A
 * failure on the way goes through Report, which keeps the text, passes it to the reporter and sets
 * the error. One mutex guards the last request, the last report and the reporter.
 */
#include "platform/Help.h"

#include <cstdio>
#include <mutex>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Shell.h"

namespace platform {
namespace {

std::mutex gMutex;
THelpRequest gLast;
std::string gLastReport;
HelpReporter gReporter = nullptr;

bool Report(const std::string& text, uint32_t error) {
    HelpReporter reporter;
    {
        // The reporter is copied here and called once the lock is released, so that a reporter
        // calling LastHelpReport or SetHelpReporter does not deadlock.
        std::lock_guard lock(gMutex);
        gLastReport = text;
        reporter = gReporter;
    }
    if (reporter)
        reporter(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
    // Set after the reporter has run, so that nothing it calls replaces the error.
    return FailWith(error);
}

}  // namespace

std::string HelpPageFor(std::string_view helpFile, uint32_t command, uint32_t context) {
    if (command == HELP_QUIT || command == HELP_SETCONTENTS) return {};
    const std::string file(helpFile);
    const size_t slash = file.find_last_of("\\:");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = file.rfind('.');
    // A dot before the name belongs to a folder: in "C:\A.B\HELP" the dot is at 4 and the name
    // starts at 7, so nothing is cut off.
    if (dot == std::string::npos || dot < nameStart) dot = file.size();
    const std::string folder = file.substr(0, dot) + "Help\\";
    switch (command) {
        case HELP_CONTEXT:
        case HELP_CONTEXTPOPUP: {
            const std::string topic = folder + "topic-" + std::to_string(context) + ".html";
            std::string native;
            if (ResolveExistingPath(topic, native)) return topic;
            return folder + "contents.html";
        }
        case HELP_KEY:
        case HELP_PARTIALKEY:
            return folder + "keywords.html";
        case HELP_HELPONHELP:
            return folder + "howto.html";
        default:
            return folder + "contents.html";
    }
}

bool WinHelp(std::string_view helpFile, uint32_t command, uint32_t context, std::string_view key) {
    {
        std::lock_guard lock(gMutex);
        gLast = THelpRequest{std::string(helpFile), command, context, std::string(key)};
    }
    if (command == HELP_QUIT || command == HELP_SETCONTENTS) {
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    if (helpFile.empty()) return Report("No help file is installed.", ERROR_FILE_NOT_FOUND);
    const std::string page = HelpPageFor(helpFile, command, context);
    std::string native;
    if (!ResolveExistingPath(page, native))
        return Report("No help file is installed (" + page + " was not found).", ERROR_FILE_NOT_FOUND);
    if (OpenInBrowser(page)) return true;
    uint32_t error = GetLastError();
    return Report("The help page " + page + " cannot be shown: no web browser is installed to show it.",
                  error);
}

THelpRequest LastHelpRequest() {
    std::lock_guard lock(gMutex);
    return gLast;
}

std::string LastHelpReport() {
    std::lock_guard lock(gMutex);
    return gLastReport;
}

void SetHelpReporter(HelpReporter reporter) {
    std::lock_guard lock(gMutex);
    gReporter = reporter;
}

}  // namespace platform
