/*
 * Copies the stores one after another into a shared tally, whose failure count alone decides the
 * exit status. For a store, the names are collected first, then each object still in the source is
 * compared by size and, on a mismatch, streamed into a draft that is committed at the end. An
 * object that fails is reported and counted, and the loop goes on to the next.
 */
#include "StoreMigration.h"

#include "Storage.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Tally {
    int copied = 0;
    int present = 0;
    int failed = 0;
};

bool copyObject(ObjectStore& from, ObjectStore& to, const std::string& name, uint64_t size) {
    const auto reader = from.read(name, 0, size);
    const auto draft = to.draft(name);
    if (!reader || !draft)
        return false;
    std::vector<char> buffer(1 << 20);
    // A read that ends or fails before `size` bytes returns without a commit. An object of 0 bytes
    // skips the loop and commits an empty draft.
    uint64_t done = 0;
    while (done < size) {
        const ssize_t got = reader->read(buffer.data(), buffer.size());
        if (got <= 0 || !draft->write(std::string_view(buffer.data(), static_cast<size_t>(got))))
            return false;
        done += static_cast<uint64_t>(got);
    }
    return draft->commit();
}

void copyStore(ObjectStore& from, ObjectStore& to, Tally& tally, std::ostream& err) {
    std::vector<std::string> names;
    if (!from.list([&names](const ObjectStore::Entry& entry) { names.push_back(entry.name); })) {
        err << "cannot list " << from.location() << '\n';
        ++tally.failed;
        return;
    }
    for (const std::string& name : names) {
        const auto size = from.size(name);
        if (!size)
            continue; // removed meanwhile
        // An empty result from `to` cannot equal the filled `size`, so a missing object is copied.
        if (to.size(name) == size) {
            ++tally.present;
        } else if (copyObject(from, to, name, *size)) {
            ++tally.copied;
        } else {
            err << "cannot copy " << from.location() << "/" << name << " to " << to.location()
                << '\n';
            ++tally.failed;
        }
    }
}

} // namespace

namespace StoreMigration {

int copy(Storage& from, Storage& to, std::ostream& out, std::ostream& err) {
    Tally tally;
    copyStore(*from.files, *to.files, tally, err);
    copyStore(*from.thumbs, *to.thumbs, tally, err);
    copyStore(*from.release, *to.release, tally, err);
    out << "copied " << tally.copied << ", already there " << tally.present << ", failed "
        << tally.failed << '\n';
    return tally.failed == 0 ? 0 : 1;
}

} // namespace StoreMigration
