// Every test program runs its tests in a scratch folder made fresh in the
// directory it was started in, takes the folder away when they end, and fails
// when they left anything there but logs: the logs a test names (testbench,
// engine and audit logs, at the folder's top) and the IPsec audit logs the
// generator writes into audit/ for a record that draws `audit`. Whatever else a
// test writes where it runs it takes away itself. Linked into every test
// program (qv_test).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

class scratch_folder : public ::testing::Environment {
public:
    void SetUp() override {
        std::error_code ec;
        started_ = fs::current_path(ec);
        std::string pattern = (started_ / "scratch.XXXXXX").string();
        if (ec || mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no scratch folder could be made in " << started_;
            return;
        }
        folder_ = pattern;
        fs::current_path(folder_, ec);
        if (ec) ADD_FAILURE() << "cannot enter the scratch folder " << folder_ << ": " << ec.message();
    }

    void TearDown() override {
        if (folder_.empty()) return;
        std::error_code ec;
        fs::current_path(started_, ec);
        std::string left;
        for (fs::recursive_directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path entry = it->path().lexically_relative(folder_);
            if (!a_log(entry, it->is_directory())) left += " " + entry.string();
        }
        EXPECT_EQ(left, "") << "the tests left these in their working directory";
        fs::remove_all(folder_, ec);
    }

private:
    // A log of the test's own at the top of the folder, or the generator's
    // audit folder and the IPsec audit logs in it.
    static bool a_log(const fs::path& entry, bool folder) {
        const std::string name = entry.filename().string();
        const fs::path parent = entry.parent_path();
        if (folder) return entry == "audit";
        if (parent.empty()) return entry.extension() == ".log";
        return parent == "audit" && name.rfind("ipsec_audit", 0) == 0 && entry.extension() == ".log";
    }

    fs::path started_, folder_;
};

::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new scratch_folder);

}  // namespace
