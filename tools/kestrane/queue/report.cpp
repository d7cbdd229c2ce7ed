// The text tables of the queue and play reports, and the names that the JSON
// document and the trace share with them.

#include "queue/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace kestrane {
namespace {

// Clamps a negative count to 0, since a plain cast would turn -1 into 18446744073709551615 in the
// table.
uint64_t U(int64_t value)
{
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

// Heading and figures share this width, so the columns line up: "held" gets 5, "cap_unplayed" 12.
// It is an int because printf's * takes one. A longer figure is not cut but pushes its row to the
// right.
int Width(const AccountField &field)
{
    return std::max(5, static_cast<int>(std::strlen(field.name)));
}

void PrintTable(const RunReport &report, int table)
{
    const std::vector<AccountField> &fields = AccountFields();
    std::printf("stream  %-8s  %-12s", "kind", "codec");
    for (const AccountField &field : fields) {
        if (field.table == table) {
            std::printf("  %*s", Width(field), field.name);
        }
    }
    // us_per_add is a fraction, which AccountField's integer getter cannot carry, so table 2 adds
    // it by hand, here and in each stream's row. The total row leaves it blank.
    std::printf(table == 2 ? "  us_per_add\n" : "\n");
    // A null row stands for the total row, so both kinds take the same fields in the same order as
    // the heading.
    auto figures = [&](const StreamRow *pRow) {
        for (const AccountField &field : fields) {
            if (field.table == table) {
                const uint64_t value = pRow != nullptr ? field.get(pRow->account) : TotalOf(report, field);
                std::printf("  %*" PRIu64, Width(field), value);
            }
        }
    };
    for (const StreamRow &row : report.streams) {
        std::printf("%6" PRId32 "  %-8s  %-12s", row.id, row.kind.c_str(), row.codec.c_str());
        figures(&row);
        if (table == 2) {
            // 10 is the length of "us_per_add", which keeps the figure under its heading.
            std::printf("  %10.2f", MicrosPerAdd(row.account));
        }
        std::printf("\n");
    }
    std::printf("%6s  %-8s  %-12s", "total", "", "");
    figures(nullptr);
    std::printf("\n");
}

} // namespace

const std::vector<AccountField> &AccountFields()
{
    // Built once, on the first call. TotalOf finds the two peaks by their names, so renaming one
    // here without changing it there would make its total a plain sum.
    static const std::vector<AccountField> fields = {
        {"added", [](const StreamAccount &a) { return a.added; }, 1, true},
        {"played", [](const StreamAccount &a) { return a.played; }, 1, true},
        {"cap_unplayed", [](const StreamAccount &a) { return a.capUnplayed; }, 1, true},
        {"cap_played", [](const StreamAccount &a) { return a.capPlayed; }, 1, true},
        {"trimmed", [](const StreamAccount &a) { return a.trimmed; }, 1, true},
        {"trimmed_unplayed", [](const StreamAccount &a) { return a.trimmedUnplayed; }, 1, true},
        {"held", [](const StreamAccount &a) { return U(a.held); }, 1, true},
        {"held_unplayed", [](const StreamAccount &a) { return U(a.held - a.heldPlayed); }, 1, true},
        {"added_bytes", [](const StreamAccount &a) { return a.addedBytes; }, 2, false},
        {"held_bytes", [](const StreamAccount &a) { return a.heldBytes; }, 2, true},
        {"peak_frames", [](const StreamAccount &a) { return U(a.peakFrames); }, 2, false},
        {"peak_bytes", [](const StreamAccount &a) { return a.peakBytes; }, 2, false},
        {"not_stored", [](const StreamAccount &a) { return a.notStored; }, 2, false},
    };
    return fields;
}

uint64_t TotalOf(const RunReport &report, const AccountField &field)
{
    // Streams may peak at different moments: peaks of 10 and 8 frames add up to 18, though the set
    // may never have held more than 12 at once.
    if (std::strcmp(field.name, "peak_frames") == 0) {
        return U(report.peakSetFrames);
    }
    if (std::strcmp(field.name, "peak_bytes") == 0) {
        return report.peakSetBytes;
    }
    uint64_t sum = 0;
    for (const StreamRow &row : report.streams) {
        sum += field.get(row.account);
    }
    return sum;
}

double MicrosPerAdd(const StreamAccount &account)
{
    // Refused adds count too, because QueueFeed::Add times them as well: 3 stored and 1 refused in
    // 10 us give 2.5. With no calls the result is 0, not 0/0.
    const uint64_t calls = account.added + account.notStored;
    return calls == 0 ? 0.0
                      : std::chrono::duration<double, std::micro>(account.addTime).count() / static_cast<double>(calls);
}

void PrintAccountTables(const RunReport &report)
{
    std::printf("\n");
    PrintTable(report, 1);
    std::printf("\n");
    PrintTable(report, 2);
}

void PrintAfterClear(const QueueFeed::SetContents &contents)
{
    std::printf("after SvrQueClrFrame: %" PRId64 " frames, %" PRIu64 " bytes held, %d slots claimed\n", contents.frames,
                contents.bytes, contents.slotsClaimed);
}

std::string TimeBaseText(int num, int den)
{
    // The parts are not reduced: 2 and 50 give "2/50".
    return std::to_string(num) + "/" + std::to_string(den);
}

} // namespace kestrane
