#include "production/records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <filesystem>
#include <fstream>

#include "production/report.h"
#include "production/serial.h"
#include "support/python_csv.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using production::Attempt;

TEST(Serial, CountsOnItsTrailingDigitsKeepingTheirWidth) {
    struct Case {
        const char* serial;
        unsigned step;
        const char* next;  // nullptr: none
    };
    const Case cases[] = {{"KB-0099", 1, "KB-0100"},
                          {"KB-99", 1, "KB-100"},
                          {"7", 5, "12"},
                          {"A1B009", 10, "A1B019"},
                          {"KB-", 1, nullptr},
                          {"99999999999999999999", 1, "100000000000000000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        const auto next = production::nextSerial(c.serial, c.step);
        EXPECT_EQ(next.has_value(), c.next != nullptr);
        if (next && c.next) {
            EXPECT_EQ(*next, c.next);
        }
    }
    for (const char* bad : {"", "has space", "tab\t", "\xc3\xa9"})
        EXPECT_FALSE(production::serialProblem(bad).empty()) << bad;
    EXPECT_FALSE(production::serialPlaceProblem("ABC", 0x81FD).empty())
        << "3 bytes and 00h run past 81FFh";
    EXPECT_TRUE(production::serialPlaceProblem("ABC", 0x81FC).empty());
    EXPECT_EQ(production::fileNameOf("../a b/c"), "_.._a_b_c");
}

TEST(Report, CountsYieldAndCausesAndQuotesCsv) {
    auto row = [](const char* serial, const char* result, const char* cause) {
        Attempt a;
        a.serial = serial;
        a.started = "2026-12-07T03:00:00.000Z";
        a.result = result;
        a.firstFailure = cause;
        return a;
    };
    const std::vector<Attempt> rows = {row("S1", "FAIL", "PEC mismatch, register 00h"),
                                       row("S1", "PASS", ""), row("S2", "FAIL", "no acknowledge"),
                                       row("S3", "FAIL", "PEC mismatch, register 00h")};
    const auto s = production::summarize(rows);
    ASSERT_EQ(s.causes.size(), 2u);
    EXPECT_EQ(s.causes[0], (std::pair<std::string, int>{"PEC mismatch, register 00h", 2}));
    const std::string text = production::reportText(rows);
    EXPECT_NE(text.find("attempts 4, passed 1, failed 3, pass rate 25.0%"), std::string::npos)
        << text;
    EXPECT_NE(text.find("boards 3, passing now 1, yield 33.3%"), std::string::npos) << text;
    // The CSV as Python's csv module reads it: quotes, commas and line ends
    // stay inside their fields.
    const std::string path = (fs::temp_directory_path() / "kestrel_report.csv").string();
    std::ofstream(path, std::ios::binary)
        << production::reportCsv({row("S\"1", "FAIL", "a, b\r\nc")});
    const auto csv = testing::pythonCsvRows(path);
    fs::remove(path);
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[0].size(), 11u);
    EXPECT_EQ(csv[1], (std::vector<std::string>{"S\"1", "2026-12-07T03:00:00.000Z", "0", "", "", "",
                                                "", "FAIL", "", "", "a, b\r\nc"}));
}

// Runs `sql` on the SQLite file `file` through a connection of the test's own.
void poke(const std::string& file, const QStringList& sql) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "poke");
        db.setDatabaseName(QString::fromStdString(file));
        ASSERT_TRUE(db.open());
        for (const QString& statement : sql) {
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("poke");
}

TEST(Records, KeepsRowsAcrossOpeningsAndRefusesAnotherSchemaVersion) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("production-records-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string file = (dir / "deep" / "r.sqlite").string();
    std::string error;
    {
        auto records = production::Records::open(file, error);
        ASSERT_TRUE(records) << error;
        Attempt a;
        a.serial = "S1";
        a.started = "2026-12-07T03:00:00.000Z";
        a.result = "PASS";
        ASSERT_TRUE(records->record(a, error)) << error;
        a.result = "MAYBE";
        EXPECT_FALSE(records->record(a, error)) << "a result other than PASS or FAIL";
    }
    {
        auto records = production::Records::open("sqlite:" + file, error);
        ASSERT_TRUE(records) << error;
        auto rows = records->attempts("2026-12-07", error);
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(rows->front().serial, "S1");
        EXPECT_TRUE(records->attempts("2026-12-08", error)->empty());
    }
    poke(file, {"UPDATE kestrel_schema SET version = 3"});
    EXPECT_FALSE(production::Records::open(file, error));
    EXPECT_NE(error.find("schema version 3, this program knows version 2"), std::string::npos)
        << error;
    EXPECT_EQ(production::defaultDatabase("/x", "/home/u"), "/x/kestrel-eval/production.sqlite");
    EXPECT_EQ(production::defaultDatabase("rel", "/home/u"),
              "/home/u/.local/share/kestrel-eval/production.sqlite");
    EXPECT_EQ(production::defaultDatabase(nullptr, nullptr), "");
    fs::remove_all(dir);
}

// A database of the first schema (no unfinished rows) is read as it is, and a
// station brings it to the second; looking at records never makes a database.
TEST(Records, ReadsTheFirstSchemaAndMakesNothingWhenOnlyReading) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("production-schema-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "old.sqlite").string();
    poke(file,
         {"CREATE TABLE kestrel_schema (version INTEGER NOT NULL)",
          "INSERT INTO kestrel_schema (version) VALUES (1)",
          "CREATE TABLE attempts (id INTEGER PRIMARY KEY AUTOINCREMENT, serial TEXT NOT NULL, "
          "started TEXT NOT NULL, duration_ms BIGINT NOT NULL, station TEXT NOT NULL, operator "
          "TEXT NOT NULL, golden_name TEXT NOT NULL, golden_sha256 TEXT NOT NULL, result TEXT NOT "
          "NULL CHECK (result IN ('PASS', 'FAIL')), registers_written TEXT NOT NULL, "
          "pages_written TEXT NOT NULL, first_failure TEXT NOT NULL)",
          "CREATE TABLE page_erases (serial TEXT NOT NULL, page INTEGER NOT NULL, erases BIGINT "
          "NOT NULL CHECK (erases >= 0), PRIMARY KEY (serial, page))",
          "INSERT INTO attempts (serial, started, duration_ms, station, operator, golden_name, "
          "golden_sha256, result, registers_written, pages_written, first_failure) VALUES ('OLD', "
          "'2026-01-01T00:00:00.000Z', 5, 's', 'o', 'g', 'h', 'FAIL', '', '', 'no acknowledge')"});
    std::string error;
    for (const auto mode : {production::Records::Mode::ReadOnly, production::Records::Mode::Station}) {
        auto records = production::Records::open(file, error, mode);
        ASSERT_TRUE(records) << error;
        const auto rows = records->attempts("", error);
        ASSERT_TRUE(rows && rows->size() == 1u) << error;
        EXPECT_TRUE(rows->front().finished);
        EXPECT_EQ(rows->front().shownResult(), "FAIL");
    }
    // Now of the second schema: an unfinished row and its completion.
    {
        auto records = production::Records::open(file, error);
        ASSERT_TRUE(records) << error;
        Attempt a;
        a.serial = "NEW";
        a.started = "2026-02-01T00:00:00.000Z";
        a.result = "FAIL";
        const auto id = records->begin(a, {0x8100}, error);
        ASSERT_TRUE(id) << error;
        auto rows = records->attempts("2026-02-01", error);
        ASSERT_TRUE(rows && rows->size() == 1u);
        EXPECT_EQ(rows->front().shownResult(), "UNFINISHED");
        EXPECT_EQ(records->eraseCounts("NEW", error)->at(0x8100), 1);
        a.result = "PASS";
        ASSERT_TRUE(records->complete(*id, a, {0x8100}, error)) << error;
        rows = records->attempts("2026-02-01", error);
        EXPECT_EQ(rows->front().shownResult(), "PASS");
        EXPECT_EQ(records->eraseCounts("NEW", error)->at(0x8100), 0) << "the page was never erased";
    }
    // Reading a database that is not there says so and makes nothing.
    const std::string absent = (dir / "none" / "typo.sqlite").string();
    EXPECT_FALSE(production::Records::open(absent, error, production::Records::Mode::ReadOnly));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "none"));
    fs::remove_all(dir);
}

// Where the records are: a file, sqlite: or a PostgreSQL URL, and nothing
// else with a scheme; a password never shows.
TEST(Records, LocationsAndTheirNames) {
    struct Case {
        const char* where;
        bool ok;
        bool postgres;
        const char* file;  // or a part of the error
    };
    const Case cases[] = {
        {"records.sqlite", true, false, "records.sqlite"},
        {"./a:b.sqlite", true, false, "./a:b.sqlite"},
        {"sqlite:r.sqlite", true, false, "r.sqlite"},
        {"sqlite:///tmp/r.sqlite", true, false, "/tmp/r.sqlite"},
        {"postgresql://u@host:5433/db", true, true, ""},
        {"postgres:///db", true, true, ""},
        {"mysql://localhost/x", false, false, "'mysql:' is no kind of database"},
        {"https://example.com/x", false, false, "'https:' is no kind of database"},
        {"file:x.sqlite", false, false, "'file:'"},
        {"postgresql://u:hunter2@host/a/b", false, false, "postgresql://u:***@host/a/b"},
        {"sqlite:", false, false, "give sqlite:FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        std::string error;
        const auto l = production::parseLocation(c.where, error);
        ASSERT_EQ(l.has_value(), c.ok) << error;
        if (l) {
            EXPECT_EQ(l->postgres, c.postgres);
            EXPECT_EQ(l->file, c.file);
        } else {
            EXPECT_NE(error.find(c.file), std::string::npos) << error;
            EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
        }
    }
    EXPECT_EQ(production::shownLocation("postgresql://kb:s3cret@db.lan:5432/prod"),
              "postgresql://kb:***@db.lan:5432/prod");
    EXPECT_EQ(production::shownLocation("postgresql://kb@db.lan/prod"), "postgresql://kb@db.lan/prod");
    // A server that does not answer: its error does not carry the password.
    std::string error;
    EXPECT_FALSE(production::Records::open("postgresql://kb:s3cret@127.0.0.1:1/prod", error));
    EXPECT_NE(error.find("postgresql://kb:***@127.0.0.1:1/prod"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

}  // namespace
}  // namespace kestrel
