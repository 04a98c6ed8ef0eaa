#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "batch/production_command.h"
#include "support/batch_rig.h"
#include "support/read_only_file.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

class ProductionBatch : public testing::BatchRig {
  protected:
    ProductionBatch() : BatchRig("production") {}
    int production(std::vector<std::string> args) {
        args.insert(args.begin(), "production");
        return capture([&](std::ostream& o, std::ostream& e) {
            return batch::runProduction(args, environment(), o, e);
        });
    }
    std::string golden() { return (dir / "golden.snap").string(); }
};

TEST_F(ProductionBatch, ExitCodesSayHowEachBoardEnded) {
    ASSERT_EQ(run({"snapshot", "save", golden()}), 0) << err;
    std::ofstream(dir / "not.snap") << "not a snapshot\n";
    struct Case {
        const char* state;  // added to a fresh board's
        std::vector<std::string> args;
        int code;
        std::string says;  // on standard output, or on standard error
    };
    const std::string notGolden = (dir / "not.snap").string();
    const std::vector<Case> cases = {
        {"", {"--serial", "SN1"}, 0, "PASS SN1  registers written: none, pages written: none"},
        {"",
         {"--serial", "SN2", "--serial-at", "8100", "--station", "L2"},
         0,
         "PASS SN2  registers written: none, pages written: 8100h"},
        {"fault corrupt-pec\n", {"--serial", "SN3"}, 2, "SN3: register 03h not read"},
        {"reg 1D 42\n", {"--serial", "SN4"}, 6, "revision (register 1Dh) reads 42h"},
        {"", {}, 1, "'production run' needs --serial"},
        {"", {"--serial", "a b"}, 1, "the serial holds a space"},
        {"", {"--serial", "SN5", "--serial-at", "81FE"}, 1, "run past 81FFh"},
        {"", {"--serial", "SN6", "--golden", notGolden}, 1, "not.snap line 1"},
        {"",
         {"--serial", "SN7", "--since", "2026-01-01"},
         1,
         "--since goes with 'production report'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
        board.kestrel().setCorruptPec(false);  // a fault the state text does not undo
        ASSERT_TRUE(board.loadStateText(sim::SimulatedBoard().stateText(), nullptr));
        ASSERT_TRUE(board.loadStateText(c.state, nullptr));
        board.kestrel().setStatusActivity(false);
        std::vector<std::string> args = {"run", "--backups", (dir / "b").string()};
        if (std::find(c.args.begin(), c.args.end(), "--golden") == c.args.end())
            args.insert(args.end(), {"--golden", golden()});
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(production(args), c.code) << out << err;
        EXPECT_NE((out + err).find(c.says), std::string::npos) << out << err;
    }
    // Three boards recorded their attempt (pec and revision failed), each
    // under its own serial, in the default database.
    EXPECT_TRUE(fs::exists(dir / "data/kestrel-eval/production.sqlite"));
    ASSERT_EQ(production({"report"}), 0) << err;
    EXPECT_NE(out.find("attempts 4, passed 2, failed 2"), std::string::npos) << out;
    EXPECT_NE(out.find("L2  "), std::string::npos) << out;
    // The program's report is the same under a German locale (a decimal
    // comma) as under C.
    locale_t german = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    ASSERT_NE(german, nullptr) << "no de_DE.UTF-8 locale: scripts/install-deps.sh makes it";
    ::freelocale(german);
    std::string reports[2];
    for (int k : {0, 1}) {
        const std::string command = std::string("LC_ALL=") + (k ? "de_DE.UTF-8" : "C") + " '" +
                                    KESTREL_EVAL_BINARY + "' production report --database '" +
                                    dataHome + "/kestrel-eval/production.sqlite'";
        FILE* p = ::popen(command.c_str(), "r");
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            reports[k].append(buffer, n);
        EXPECT_EQ(::pclose(p), 0) << command;
    }
    EXPECT_NE(reports[0].find("pass rate 50.0%"), std::string::npos) << reports[0];
    EXPECT_EQ(reports[1], reports[0]);
    // The CSV goes to a new file, never over one.
    const std::string csv = (dir / "r.csv").string();
    std::ofstream(csv) << "keep\n";
    ASSERT_EQ(production({"report", "--csv", csv}), 0) << err;
    std::ifstream kept(csv);
    std::string first;
    std::getline(kept, first);
    EXPECT_EQ(first, "keep");
    EXPECT_NE(err.find("saved as " + (dir / "r-2.csv").string()), std::string::npos) << err;
    for (const char* since : {"yesterday", "2026-99-99", "2026-02-29", "2026-12-1", "2026-12-01x"})
        EXPECT_EQ(production({"report", "--since", since}), 1) << since;
    EXPECT_EQ(production({"report", "--since", "2024-02-29"}), 0) << err;

    // A board whose backup cannot be saved is written nothing and is no PASS.
    std::ofstream(dir / "not-a-folder") << "x";
    EXPECT_EQ(production({"run", "--golden", golden(), "--serial", "L9", "--backups",
                          (dir / "not-a-folder").string()}),
              1);
    EXPECT_EQ(out.substr(0, 9), "ERROR L9 ") << out;
}

TEST_F(ProductionBatch, BoardsInARowCountTheSerialOnAndStopAtTheEraseLimit) {
    ASSERT_EQ(run({"snapshot", "save", golden()}), 0) << err;
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(),
                    {"run", "--golden", golden(), "--backups", (dir / "b").string(), "--database",
                     (dir / "r.sqlite").string(), "--erase-limit", "1"});
        return more;
    };
    // One board at a time: each waits for the operator's Enter.
    input.str("\n\n\n");
    EXPECT_EQ(production(with({"--serial", "K-098", "--boards", "3", "--step", "2"})), 0) << err;
    for (const char* prompt : {"insert board 1 of 3, then press Enter\n",
                               "insert board 2 of 3, then press Enter\n",
                               "insert board 3 of 3, then press Enter\n"})
        EXPECT_NE(err.find(prompt), std::string::npos) << err;
    EXPECT_EQ(out.substr(0, 9), "PASS K-09");
    EXPECT_NE(out.find("PASS K-100"), std::string::npos) << out;
    EXPECT_NE(out.find("PASS K-102"), std::string::npos) << out;
    for (const char* name : {"K-098.dat", "K-100.dat", "K-102.dat"})
        EXPECT_TRUE(fs::exists(dir / "b" / name)) << name;
    // Standard input that ends stops the run before the next board.
    input.clear();
    input.str("\n");
    EXPECT_EQ(production(with({"--serial", "K-200", "--boards", "3"})), 1) << err;
    EXPECT_NE(err.find("standard input ended before board 2 of 3; 1 board programmed"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find("K-201"), std::string::npos) << out;
    board.kestrel().setEeprom(0x8040, 0x11);
    EXPECT_EQ(production(with({"--serial", "K-098"})), 0) << err;
    board.kestrel().setEeprom(0x8040, 0x22);
    EXPECT_EQ(production(with({"--serial", "K-098"})), 6) << err;
    EXPECT_NE(err.find("page 8040h of K-098 has been erased 1 times, the limit is 1"),
              std::string::npos)
        << err;
    EXPECT_EQ(board.kestrel().eeprom(0x8040), 0x22) << "the refused page was not erased";
}

// A database the records cannot go to is found before the board is touched,
// and a record that cannot be stored ends a run of boards at once.
TEST_F(ProductionBatch, NoBoardWithoutItsRecord) {
    ASSERT_EQ(run({"snapshot", "save", golden()}), 0) << err;
    board.kestrel().setReg(0x16, 0x01);  // every board below would be written
    const std::uint64_t before = board.kestrel().transactions();
    auto runWith = [&](const std::string& database, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"run",       "--golden", golden(),  "--serial",
                                          "D-1",       "--backups", (dir / "b").string(),
                                          "--database", database};
        args.insert(args.end(), more.begin(), more.end());
        return production(args);
    };
    for (const char* where : {"mysql://localhost/x", "https://example.com/r.sqlite"}) {
        SCOPED_TRACE(where);
        EXPECT_EQ(runWith(where), 1);
        EXPECT_NE(err.find("is no kind of database"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(std::string(where).substr(0, std::string(where).find(':') + 1)));
    }
    EXPECT_EQ(runWith("postgresql://kb:s3cret@host/a/b"), 1);
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
    EXPECT_EQ(board.kestrel().transactions(), before) << "no traffic before the refusal";

    // A report names a database that is not there, and makes none.
    const fs::path typo = dir / "typo.sqlite";
    EXPECT_EQ(production({"report", "--database", typo.string()}), 1);
    EXPECT_NE(err.find("does not exist"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(typo));

    // A record that cannot be stored (the database's disk full from the
    // second board on) ends the run there: the third board is not started.
    const std::string database = (dir / "full.sqlite").string();
    input.str("\n\n\n");
    ASSERT_EQ(runWith(database), 0) << err;  // makes the database
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "full");
        db.setDatabaseName(QString::fromStdString(database));
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(
            "CREATE TRIGGER full BEFORE INSERT ON attempts WHEN NEW.serial = 'E-2' BEGIN SELECT "
            "RAISE(ABORT, 'database or disk is full'); END");
        db.close();
    }
    QSqlDatabase::removeDatabase("full");
    board.kestrel().setReg(0x16, 0x01);
    EXPECT_EQ(production({"run", "--golden", golden(), "--serial", "E-1", "--boards", "3",
                          "--same-board", "--backups", (dir / "b").string(), "--database",
                          database}),
              1);
    EXPECT_NE(out.find("PASS E-1"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR E-2"), std::string::npos) << out;
    EXPECT_EQ(out.find("E-3"), std::string::npos) << out;
    EXPECT_NE(err.find("the run ends here, 1 board not started"), std::string::npos) << err;
    EXPECT_EQ(err.find("not stored: not stored"), std::string::npos) << err;
}

// A read-only database leaves the board as it was.
TEST_F(ProductionBatch, AReadOnlyDatabaseLeavesTheBoardUnwritten) {
    ASSERT_EQ(run({"snapshot", "save", golden()}), 0) << err;
    const std::string database = (dir / "ro.sqlite").string();
    ASSERT_EQ(production({"run", "--golden", golden(), "--serial", "R-1", "--backups",
                          (dir / "b").string(), "--database", database}),
              0)
        << err;
    testing::ReadOnlyFile readOnly(database);
    if (!readOnly.made()) GTEST_SKIP() << "this file system cannot make a file read-only for root";
    board.kestrel().setReg(0x16, 0x01);
    board.kestrel().setEeprom(0x8105, 0x34);
    EXPECT_EQ(production({"run", "--golden", golden(), "--serial", "R-2", "--backups",
                          (dir / "b").string(), "--database", database}),
              1);
    EXPECT_EQ(board.kestrel().reg(0x16), 0x01) << out << err;
    EXPECT_EQ(board.kestrel().eeprom(0x8105), 0x34);
    EXPECT_TRUE(err.find("nothing was written") != std::string::npos ||
                err.find("no board was touched") != std::string::npos)
        << err;
}

// With the serial's place known, a changed board starts the next one by
// itself (here the operator swaps boards once board 1 has waited a second).
TEST_F(ProductionBatch, AChangedBoardStartsTheNextOne) {
    ASSERT_EQ(run({"snapshot", "save", golden()}), 0) << err;
    std::uint32_t waitedOnFirst = 0;
    WaitHooks hooks = clock.hooks();
    hooks.sleep = [&](std::uint32_t ms) {
        clock.now += ms > 0 ? ms : 1;
        if (board.kestrel().eeprom(0x81E0) == 'W' && board.kestrel().eeprom(0x81E2) == '1' &&
            (waitedOnFirst += ms) >= 1000) {
            for (int a = 0x81E0; a < 0x8200; ++a) board.kestrel().setEeprom(a, 0xFF);
        }
    };
    input.str("\n");  // Enter for the first board only
    batch::Environment env = environment();
    env.waitHooks = hooks;
    const std::vector<std::string> args = {"production", "run",         "--golden", golden(),
                                           "--serial",   "W-1",         "--boards", "2",
                                           "--serial-at", "81E0",       "--backups",
                                           (dir / "b").string()};
    EXPECT_EQ(capture([&](std::ostream& o, std::ostream& e) {
                  return batch::runProduction(args, env, o, e);
              }),
              0)
        << out << err;
    EXPECT_NE(out.find("PASS W-1"), std::string::npos) << out;
    EXPECT_NE(out.find("PASS W-2"), std::string::npos) << out;
    EXPECT_NE(err.find("insert board 2 of 2, then press Enter (or just change the board"),
              std::string::npos)
        << err;
    EXPECT_EQ(board.kestrel().eeprom(0x81E2), '2');
    EXPECT_GE(waitedOnFirst, 1000u);
}

}  // namespace
}  // namespace kestrel
