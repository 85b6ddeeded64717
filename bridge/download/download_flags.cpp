// The manual choice of tables.
#include "download/download_flags.h"

namespace padlink {

// Process-wide choice: slot i holds table i+1 while that table is chosen and 0 otherwise, with the
// chosen count kept beside it.
TableChoice selectedTables{};
std::atomic<int> selectedTableCount{0};

ManualChoice globalManualChoice() {
    return {selectedTables, selectedTableCount};
}

// Slot and count are separate atomics: the slots are stored first, then the count. Example: only
// box 3 ticked gives slot 3 the value 4 and a count of 1.
void takeChoice(ManualChoice choice, std::span<const bool, kTableCount> boxes) {
    int count = 0;
    for (std::size_t slot = 0; slot < boxes.size(); ++slot) {
        choice.tables[slot].store(boxes[slot] ? static_cast<std::uint8_t>(slot + 1) : 0);
        count += boxes[slot] ? 1 : 0;
    }
    choice.count.store(count);
}

// The exchange clears the slot only while it still holds this table, so a second call for the same
// table leaves the count alone.
void removeFromChoice(ManualChoice choice, int table) {
    if (table < 1 || table > kTableCount) {
        return;
    }
    auto expected = static_cast<std::uint8_t>(table);
    if (choice.tables[static_cast<std::size_t>(table - 1)].compare_exchange_strong(expected, 0)) {
        choice.count.fetch_sub(1);
    }
}

}  // namespace padlink
