// Every test program runs its tests in a scratch folder made fresh in the
// directory it was started in, takes the folder away when they end, and fails
// when they left anything there but logs: a file whose name ends in .log (the
// testbench, engine and audit logs a test names, the IPsec audit logs the
// generator writes into audit/ for a record that draws `audit`) and the
// folders holding them. Whatever else a test writes where it runs, an empty
// folder too, it takes away itself. Linked into every test program (qv_test).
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
            const bool folder = fs::is_directory(it->symlink_status());
            std::error_code empty_ec;
            const bool log = folder ? !fs::is_empty(it->path(), empty_ec) : it->path().extension() == ".log" &&
                                                                                 !fs::is_symlink(it->symlink_status());
            if (!log) left += " " + it->path().lexically_relative(folder_).string();
        }
        EXPECT_EQ(left, "") << "the tests left these in their working directory";
        fs::remove_all(folder_, ec);
    }

private:
    fs::path started_, folder_;
};

::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new scratch_folder);

}  // namespace
