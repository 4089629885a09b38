#pragma once

#include "OpenFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Where uploaded bytes live: a folder, or a bucket of an S3-compatible store. Objects are named
// only by codes the server made (never by anything a client sent), written once and never
// changed, so a reader never sees half an object.
class ObjectStore {
public:
    // An object being written. It appears under its name only once committed, and is dropped
    // when destroyed uncommitted.
    class Draft {
    public:
        virtual ~Draft() = default;
        virtual bool write(std::string_view bytes) = 0;
        // The last failure was a full disk (or the process's file size limit).
        virtual bool full() const = 0;
        virtual bool commit() = 0;
    };

    // The bytes of a stored object from an offset on, in order.
    class Reader {
    public:
        virtual ~Reader() = default;
        // Up to `max` bytes; 0 at the end of the part asked for, -1 on failure.
        virtual ssize_t read(char* buffer, size_t max) = 0;
    };

    struct Entry {
        std::string name;
        int64_t modified = 0; // Unix seconds
    };

    virtual ~ObjectStore() = default;

    // Codes are the only names accepted; anything else is refused before touching the store.
    static bool isCode(std::string_view name);

    // nullptr when the name is no code or the store cannot take a new object.
    virtual std::unique_ptr<Draft> draft(const std::string& name) = 0;
    // The size of a stored object; nullopt when it is missing or cannot be reached.
    virtual std::optional<uint64_t> size(const std::string& name) = 0;
    // A local file for the object, sent from the page cache; only a folder has one.
    virtual std::optional<OpenFile> openFile(const std::string&) { return std::nullopt; }
    virtual std::unique_ptr<Reader> read(const std::string& name, uint64_t offset,
                                         uint64_t length) = 0;
    virtual bool remove(const std::string& name) = 0;
    // Calls `each` for every stored object; false when the listing broke off.
    virtual bool list(const std::function<void(const Entry&)>& each) = 0;
    // Removes drafts nobody finishes any more: those a crashed writer left, and those begun
    // before `startedBefore` (Unix seconds) where the store cannot tell.
    virtual void removeAbandonedDrafts(int64_t startedBefore) = 0;
    // Bytes the store can still take; nullopt when it has no such limit or cannot be asked.
    virtual std::optional<int64_t> freeBytes() const { return std::nullopt; }
    // Where it is, for messages.
    virtual std::string location() const = 0;

    bool write(const std::string& name, std::string_view bytes);
    // The whole object when it is no larger than `limit`.
    std::optional<std::string> readAll(const std::string& name, uint64_t limit);
};
