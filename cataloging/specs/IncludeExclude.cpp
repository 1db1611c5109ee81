/*
 * Decides by include and exclude specs whether a file is to be catalogued. The matching itself is
 * done in MatchesSpecs, which stops at the first spec that fits; the functions at the end apply it
 * to the global lists, read anew at each call.
 */
#include "cataloging/specs/IncludeExclude.h"

#include "catalog/Globals.h"
#include "framework/core/Masks.h"

namespace cataloging {

namespace {

std::string WithFinalBackslash(const std::string& Folder) {
    return Folder.empty() || Folder.back() == '\\' ? Folder : Folder + "\\";
}

bool AllEmpty(const TSpecList& Specs) {
    for (const auto& s : Specs)
        if (!s.Text().empty()) return false;
    return true;
}

}  // namespace

bool MatchesSpecs(const TSpecList& Specs, const std::string& Folder, const std::string& Name) {
    // The folder and name together, made once for the first spec that names a folder.
    std::string path;
    for (const auto& entry : Specs) {
        const std::string& spec = entry.Text();
        if (spec.empty()) continue;
        // A spec with "\" or ":" is compared with folder and name joined: "\GAMES\*.EXE" needs
        // "\GAMES\CHESS.EXE", while "*.EXE" needs just "CHESS.EXE".
        const bool withFolder = spec.find_first_of("\\:") != std::string::npos;
        if (withFolder && path.empty()) path = WithFinalBackslash(Folder) + Name;
        try {
            if (framework::MatchesMask(withFolder ? path : Name, spec)) return true;
        } catch (const framework::EMaskException&) {
            // A malformed spec matches nothing.
        }
    }
    return false;
}

bool PassesSpecs(const TSpecList& Include, const TSpecList& Exclude, const std::string& Folder,
                 const std::string& Name) {
    // An include list without any text lets everything in. A malformed spec still counts as text,
    // so a list holding nothing else lets nothing in.
    const bool included = MatchesSpecs(Include, Folder, Name) || AllEmpty(Include);
    return included && !MatchesSpecs(Exclude, Folder, Name);
}

bool MatchesIncludeSpecs(const std::string& Folder, const std::string& Name) {
    return MatchesSpecs(catalog::IncludeSpecs, Folder, Name);
}

bool MatchesExcludeSpecs(const std::string& Folder, const std::string& Name) {
    return MatchesSpecs(catalog::ExcludeSpecs, Folder, Name);
}

bool PassesIncludeExclude(const std::string& Folder, const std::string& Name, bool ScanOnly) {
    if (ScanOnly) return true;
    return PassesSpecs(catalog::IncludeSpecs, catalog::ExcludeSpecs, Folder, Name);
}

}  // namespace cataloging
