// A table's journal of unknown bytes: it reads as whole, cut short or damaged, never a crash, a
// hang or an allocation past the bytes given; every name it yields is one a journal may hold
// (relative to the table's folder, no drive).
#include <cstddef>
#include <cstdint>

#include "dbengine/file/TableJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dbengine;
    const TJournalImage image = DecodeJournal(data, size);
    if (image.ValidLength > size) __builtin_trap();
    if (image.State == TJournalState::Damaged) return 0;
    auto check = [](const std::string& name) {
        if (!IsJournalName(name)) __builtin_trap();
    };
    size_t previous = 0;
    for (const TJournalSection& s : image.Sections) {
        if (s.Start < previous || s.Start > image.ValidLength) __builtin_trap();
        previous = s.Start;
        for (const TJournalFileState& f : s.Files) check(f.Name);
        for (const TJournalPatch& p : s.Patches) {
            check(p.File);
            if (p.Bytes.empty() || p.Offset < 0) __builtin_trap();
        }
        for (const TJournalSize& z : s.Sizes) check(z.File);
        for (const TJournalAppend& a : s.Appends) {
            check(a.File);
            if (a.Offset < 0 || a.Length <= 0) __builtin_trap();
        }
        for (const TJournalMove& m : s.Moves) {
            check(m.From);
            check(m.To);
        }
        for (const TJournalRestore& r : s.Restores) {
            check(r.From);
            check(r.To);
        }
        for (const std::string& n : s.DropOnFailure) check(n);
        for (const std::string& n : s.DropOnSuccess) check(n);
        // What a look at the table would make of the moves.
        (void)s.Has(jmArmed);
        (void)s.StateOf("T.DAT");
    }
    return 0;
}
