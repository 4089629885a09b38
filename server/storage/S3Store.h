#pragma once

#include "ObjectStore.h"
#include "PartBudget.h"
#include "S3Client.h"

// Objects under a prefix of a bucket in an S3-compatible store. A draft is kept up to one part,
// in memory while the budget the stores share allows and in a temporary file beyond it; larger
// objects go up as a multipart upload, part by part, so the object appears only when the last
// part is in.
class S3Store : public ObjectStore {
public:
    // Parts are this large, except the last (the store's minimum is 5 MiB).
    static constexpr size_t kPartBytes = 8 << 20;
    // What the parts of all drafts may hold in memory together.
    static constexpr size_t kBufferBudget = 128 << 20;

    // `prefix` is empty or ends with '/'.
    S3Store(std::shared_ptr<const S3Client> client, std::string prefix,
            std::shared_ptr<PartBudget> budget);

    std::unique_ptr<Draft> draft(const std::string& name) override;
    std::optional<uint64_t> size(const std::string& name) override;
    std::unique_ptr<Reader> read(const std::string& name, uint64_t offset,
                                 uint64_t length) override;
    bool remove(const std::string& name) override;
    bool list(const std::function<void(const Entry&)>& each) override;
    void removeAbandonedDrafts(int64_t startedBefore) override;
    std::string location() const override;

private:
    std::shared_ptr<const S3Client> m_client;
    std::string m_prefix;
    std::shared_ptr<PartBudget> m_budget;
};
