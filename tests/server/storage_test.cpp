// The storage layer on both back ends: the declared schema, value round trips, and change packets
// applied with optimistic concurrency and school isolation.

#include "testdb.h"

#include "server/storage/changeapplier.h"
#include "server/storage/migrations.h"
#include "server/storage/schema.h"
#include "server/storage/writerqueue.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace lumeko;
using namespace lumeko::server;
using namespace lumeko::server::testing;
using wire::RowStatus;

namespace {

// A change packet over the named columns of a table.
wire::ChangePacket changes(const TableDef &t, const QStringList &columns)
{
    wire::ChangePacket p;
    p.fields = t.fieldDefs(columns);
    return p;
}

void add(wire::ChangePacket &p, RowStatus status, QVariantList oldValues, QVariantList newValues)
{
    p.rows.append({status, std::move(oldValues), std::move(newValues)});
}

qint64 count(Database &db, const QString &table)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM ") + Database::quoted(table)).toLongLong();
}

const QStringList kDeptColumns = {"SchoolCode", "sCode", "sName", "sMemo"};

class StorageTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        LUMEKO_REQUIRE_BACKEND(GetParam());
        m_testDb = std::make_unique<TestDatabase>(GetParam());
        db = m_testDb->open();
        rules.school = QStringLiteral("S1");
    }

    // Two departments of school S1 and one of school S2, stored directly.
    void seedDepartments()
    {
        const QString sql = QStringLiteral("INSERT INTO \"XJ_Dept\" (\"SchoolCode\", \"sCode\", \"sName\", \"sMemo\") VALUES (?, ?, ?, ?)");
        db->exec(sql, {"S1", "001", QStringLiteral("语文组"), QVariant()});
        db->exec(sql, {"S1", "002", QStringLiteral("数学组"), QStringLiteral("备注")});
        db->exec(sql, {"S2", "001", QStringLiteral("外校语文组"), QVariant()});
    }

    QString deptName(const QString &school, const QString &code)
    {
        return db->scalar(QStringLiteral("SELECT \"sName\" FROM \"XJ_Dept\" WHERE \"SchoolCode\" = ? AND \"sCode\" = ?"), {school, code}).toString();
    }

    std::unique_ptr<TestDatabase> m_testDb;
    std::unique_ptr<Database> db;
    ApplyRules rules;
    const TableDef &dept = schemaTable(u"XJ_Dept");
};

TEST(SchemaDeclaration, KeysIndexesAndReferencesNameRealColumns)
{
    QStringList seen;
    for (const TableDef &t : schemaTables()) {
        SCOPED_TRACE(t.name.toStdString());
        EXPECT_FALSE(seen.contains(t.name, Qt::CaseInsensitive));
        seen << t.name;
        EXPECT_FALSE(t.key.isEmpty() && t.serial.isEmpty()) << "every table needs a key";
        for (const QString &k : t.key) EXPECT_TRUE(t.hasColumn(k)) << k.toStdString();
        for (const IndexDef &ix : t.indexes)
            for (const QString &c : ix.columns) EXPECT_TRUE(t.hasColumn(c)) << c.toStdString();
        for (const ReferenceDef &r : t.references) {
            // The parent must be declared earlier so that tables are created in order.
            ASSERT_TRUE(seen.contains(r.table)) << r.table.toStdString();
            const TableDef &parent = schemaTable(r.table);
            EXPECT_EQ(parent.key, r.targetColumns) << "a reference must point at its parent's key";
            for (const QString &c : r.columns) EXPECT_TRUE(t.hasColumn(c));
        }
    }
    // The tables the pages name exactly.
    for (const char *name : {"XJ_Student", "XJ_Family", "XJ_GradeClass", "XJ_GradeSubject", "JC_Teacher", "CJ_ZLPG_P"})
        EXPECT_NE(findSchemaTable(QString::fromLatin1(name)), nullptr) << name;
}

TEST_P(StorageTest, MigrationCreatesEveryTableOnceAndRefusesANewerDatabase)
{
    EXPECT_EQ(schemaVersionOf(*db), latestSchemaVersion());
    for (const TableDef &t : schemaTables()) EXPECT_EQ(count(*db, t.name), t.name == "XT_SchemaVersion" ? 1 : 0);
    EXPECT_EQ(migrate(*db), latestSchemaVersion()) << "a second run finds the schema current and changes nothing";
    EXPECT_EQ(count(*db, QStringLiteral("XT_SchemaVersion")), 1);

    db->exec(QStringLiteral("INSERT INTO \"XT_SchemaVersion\" (\"nVersion\", \"dApplied\") VALUES (?, ?)"),
             {latestSchemaVersion() + 1, db->toDb(QDateTime::currentDateTimeUtc(), wire::FieldType::DateTime)});
    EXPECT_THROW(migrate(*db), StorageError);
}

// A school's database of the first release (without the score history) is brought up to date and
// keeps what it holds.
TEST_P(StorageTest, AFirstReleaseDatabaseGetsTheScoreHistoryAndKeepsItsRows)
{
    db->exec(QStringLiteral("DROP TABLE \"CJ_QuestionMark\""));
    db->exec(QStringLiteral("DROP TABLE \"CJ_ExamQuestion\""));
    db->exec(QStringLiteral("DROP TABLE \"XT_GradeJournalRow\""));
    db->exec(QStringLiteral("DROP TABLE \"XT_GradeJournal\""));
    db->exec(QStringLiteral("DROP TABLE \"XT_StudentSession\""));
    db->exec(QStringLiteral("DROP TABLE \"CJ_MarkLog\""));
    db->exec(QStringLiteral("DROP TABLE \"CJ_MarkSave\""));
    db->exec(QStringLiteral("ALTER TABLE \"CJ_ExamStudent\" DROP COLUMN \"iAllPass\""));
    db->exec(QStringLiteral("UPDATE \"XT_SchemaVersion\" SET \"nVersion\" = 1"));
    db->exec(QStringLiteral("INSERT INTO \"XJ_Dept\" (\"SchoolCode\", \"sCode\", \"sName\") VALUES ('S1', '001', ?)"), {QStringLiteral("教务处")});
    ASSERT_EQ(schemaVersionOf(*db), 1);
    EXPECT_EQ(migrate(*db), 1);
    EXPECT_EQ(schemaVersionOf(*db), latestSchemaVersion());
    EXPECT_EQ(count(*db, QStringLiteral("CJ_MarkLog")), 0) << "the tables are there, empty";
    EXPECT_EQ(count(*db, QStringLiteral("CJ_MarkSave")), 0);
    EXPECT_EQ(count(*db, QStringLiteral("XT_StudentSession")), 0);
    EXPECT_EQ(count(*db, QStringLiteral("XJ_Dept")), 1);
    EXPECT_EQ(count(*db, QStringLiteral("XT_GradeJournal")), 0);
    EXPECT_EQ(count(*db, QStringLiteral("CJ_ExamQuestion")), 0);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(\"iAllPass\") FROM \"CJ_ExamStudent\"")).toLongLong(), 0) << "the new column is there, empty";
    EXPECT_EQ(count(*db, QStringLiteral("XT_SchemaVersion")), 6) << "each step is recorded beside the first version";
}

TEST_P(StorageTest, EveryValueTypeSurvivesAStoreAndARead)
{
    // The P-value table has texts, integers, floats and a date-time; the student table dates and
    // booleans; the teacher table carries a long hash text. One packet each, then a typed read back.
    const TableDef &student = schemaTable(u"XJ_Student");
    const QStringList cols = {"sCode", "SchoolCode", "sName", "InYear", "dbirthday", "Selected", "sMemo"};
    auto p = changes(student, cols);
    const QString guid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    const QString tricky = QStringLiteral("O'Brien\"; DROP TABLE \"XJ_Student\"; -- 张三");
    add(p, RowStatus::Inserted, {}, {guid, QVariant(), tricky, 2012, QDate(2006, 2, 28), true, QVariant()});
    const ApplyResult r = applyChangesAtomically(*db, student, p, rules);
    ASSERT_EQ(r.errors, 0) << r.messages.join(u'\n').toStdString();

    const auto rows = db->select(QStringLiteral("SELECT \"sCode\", \"SchoolCode\", \"sName\", \"InYear\", \"dbirthday\", \"Selected\", \"sMemo\" FROM \"XJ_Student\""),
                                 {}, student.fieldDefs(cols));
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.value(0, 1).toString(), "S1") << "an inserted row without a school gets the caller's";
    EXPECT_EQ(rows.value(0, 2).toString(), tricky) << "texts are bound as parameters, never spliced";
    EXPECT_EQ(rows.value(0, 3).toLongLong(), 2012);
    EXPECT_EQ(rows.value(0, 4).toDate(), QDate(2006, 2, 28));
    EXPECT_EQ(rows.value(0, 5).toBool(), true);
    EXPECT_TRUE(wire::isNull(rows.value(0, 6))) << "null stays null, never an empty text";

    const TableDef &pval = schemaTable(u"CJ_ZLPG_P");
    const QStringList pcols = {"SchoolCode", "nTotals", "nMastNums", "DCreate", "sSumGS"};
    auto pp = changes(pval, pcols);
    const QDateTime when = QDateTime(QDate(2026, 12, 6), QTime(20, 15, 30, 123), Qt::UTC);
    add(pp, RowStatus::Inserted, {}, {"S1", 87.3, qint64(9'007'199'254'740'993), when, QStringLiteral("[nPass6Nums]/[nMastNums]")});
    add(pp, RowStatus::Inserted, {}, {"S1", 0.1 + 0.2, 0, QVariant(), QStringLiteral("")});
    const ApplyResult pr = applyChangesAtomically(*db, pval, pp, rules);
    ASSERT_EQ(pr.errors, 0) << pr.messages.join(u'\n').toStdString();
    ASSERT_EQ(pr.assignedIds.size(), 2);
    EXPECT_LT(pr.assignedIds[0], pr.assignedIds[1]);

    const auto prow = db->select(QStringLiteral("SELECT \"NID\", \"nTotals\", \"nMastNums\", \"DCreate\", \"sSumGS\" FROM \"CJ_ZLPG_P\" ORDER BY \"NID\""),
                                 {}, pval.fieldDefs({"NID", "nTotals", "nMastNums", "DCreate", "sSumGS"}));
    ASSERT_EQ(prow.rowCount(), 2);
    EXPECT_EQ(prow.value(0, 0).toLongLong(), pr.assignedIds[0]);
    EXPECT_EQ(prow.value(0, 1).toDouble(), 87.3) << "floats come back bit for bit";
    EXPECT_EQ(prow.value(1, 1).toDouble(), 0.1 + 0.2);
    EXPECT_EQ(prow.value(0, 2).toLongLong(), 9'007'199'254'740'993);
    EXPECT_EQ(prow.value(0, 3).toDateTime().toMSecsSinceEpoch(), when.toMSecsSinceEpoch()) << "milliseconds kept";
    EXPECT_EQ(prow.value(1, 4).toString(), QString()) << "an empty text stays empty";
    EXPECT_FALSE(wire::isNull(prow.value(1, 4)));
}

TEST_P(StorageTest, ModifiedAndDeletedRowsMustStillMatchWhatTheClientRead)
{
    seedDepartments();
    // A packet read before someone else renamed department 002: the rename of 001 and the new 003
    // are fine, but the stale edit of 002 refuses the whole packet.
    auto p = changes(dept, kDeptColumns);
    add(p, RowStatus::Modified, {"S1", "001", QStringLiteral("语文组"), QVariant()}, {"S1", "001", QStringLiteral("语文教研组"), QVariant()});
    add(p, RowStatus::Inserted, {}, {"S1", "003", QStringLiteral("英语组"), QVariant()});
    add(p, RowStatus::Modified, {"S1", "002", QStringLiteral("数学组"), QStringLiteral("备注")}, {"S1", "002", QStringLiteral("数学组"), QStringLiteral("新备注")});
    db->exec(QStringLiteral("UPDATE \"XJ_Dept\" SET \"sMemo\" = ? WHERE \"sCode\" = '002'"), {QStringLiteral("别人改过")});

    ApplyResult r = applyChangesAtomically(*db, dept, p, rules);
    EXPECT_EQ(r.errors, 1);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_TRUE(r.messages[0].contains("row 3")) << r.messages[0].toStdString();
    EXPECT_EQ(deptName("S1", "001"), QStringLiteral("语文组")) << "the good edit was rolled back with the rest";
    EXPECT_EQ(count(*db, "XJ_Dept"), 3) << "the insert was rolled back";

    // An edit of a field someone else did not touch goes through: only the changed fields are
    // guarded, so the stale memo the client still holds does not matter.
    auto q = changes(dept, kDeptColumns);
    add(q, RowStatus::Modified, {"S1", "002", QStringLiteral("数学组"), QStringLiteral("备注")}, {"S1", "002", QStringLiteral("数学教研组"), QStringLiteral("备注")});
    EXPECT_EQ(applyChangesAtomically(*db, dept, q, rules).errors, 0);
    EXPECT_EQ(deptName("S1", "002"), QStringLiteral("数学教研组"));

    // Deleting needs every old value to match; a row already gone is an error too.
    auto d = changes(dept, kDeptColumns);
    add(d, RowStatus::Deleted, {"S1", "002", QStringLiteral("数学组"), QStringLiteral("别人改过")}, {});
    EXPECT_EQ(applyChangesAtomically(*db, dept, d, rules).errors, 1);
    auto d2 = changes(dept, kDeptColumns);
    add(d2, RowStatus::Deleted, {"S1", "002", QStringLiteral("数学教研组"), QStringLiteral("别人改过")}, {});
    EXPECT_EQ(applyChangesAtomically(*db, dept, d2, rules).errors, 0);
    EXPECT_EQ(applyChangesAtomically(*db, dept, d2, rules).errors, 1) << "the second delete finds nothing";
    EXPECT_EQ(count(*db, "XJ_Dept"), 2);
}

TEST_P(StorageTest, AKeyFieldCanChangeAndTheRowIsFoundByItsOldKey)
{
    seedDepartments();
    auto p = changes(dept, kDeptColumns);
    add(p, RowStatus::Modified, {"S1", "001", QStringLiteral("语文组"), QVariant()}, {"S1", "009", QStringLiteral("语文组"), QVariant()});
    ASSERT_EQ(applyChangesAtomically(*db, dept, p, rules).errors, 0);
    EXPECT_EQ(deptName("S1", "009"), QStringLiteral("语文组"));
    EXPECT_EQ(deptName("S1", "001"), QString());
    EXPECT_EQ(deptName("S2", "001"), QStringLiteral("外校语文组")) << "the other school's 001 is untouched";

    // Moving onto a key that exists is a database error: counted, and everything rolled back.
    auto clash = changes(dept, kDeptColumns);
    add(clash, RowStatus::Inserted, {}, {"S1", "004", QStringLiteral("物理组"), QVariant()});
    add(clash, RowStatus::Modified, {"S1", "009", QStringLiteral("语文组"), QVariant()}, {"S1", "002", QStringLiteral("语文组"), QVariant()});
    add(clash, RowStatus::Inserted, {}, {"S1", "005", QStringLiteral("化学组"), QVariant()});
    const ApplyResult r = applyChangesAtomically(*db, dept, clash, rules);
    EXPECT_GE(r.errors, 1);
    EXPECT_EQ(count(*db, "XJ_Dept"), 3);
    EXPECT_EQ(deptName("S1", "004"), QString());
}

TEST_P(StorageTest, RowsOfAnotherSchoolAreNeverTouched)
{
    seedDepartments();
    // The caller is S1. Inserting into S2, editing S2's row (even claiming it is S1's), moving a
    // row to S2 or deleting S2's row: each is refused.
    auto p = changes(dept, kDeptColumns);
    add(p, RowStatus::Inserted, {}, {"S2", "010", QStringLiteral("外校组"), QVariant()});
    add(p, RowStatus::Modified, {"S2", "001", QStringLiteral("外校语文组"), QVariant()}, {"S2", "001", QStringLiteral("改名"), QVariant()});
    add(p, RowStatus::Modified, {"S1", "001", QStringLiteral("语文组"), QVariant()}, {"S2", "001", QStringLiteral("语文组"), QVariant()});
    add(p, RowStatus::Deleted, {"S2", "001", QStringLiteral("外校语文组"), QVariant()}, {});
    const ApplyResult r = applyChangesAtomically(*db, dept, p, rules);
    EXPECT_EQ(r.errors, 4);
    EXPECT_EQ(deptName("S2", "001"), QStringLiteral("外校语文组"));
    EXPECT_EQ(count(*db, "XJ_Dept"), 3);

    // A family row of another school's student: the school column is checked on tables whose key
    // does not hold it.
    db->exec(QStringLiteral("INSERT INTO \"XJ_Student\" (\"sCode\", \"SchoolCode\", \"sName\") VALUES ('{A}', 'S2', '李四')"));
    db->exec(QStringLiteral("INSERT INTO \"XJ_Family\" (\"scode\", \"sTitle\", \"sName\", \"SchoolCode\") VALUES ('{A}', '父亲', '李大', 'S2')"));
    const TableDef &family = schemaTable(u"XJ_Family");
    auto f = changes(family, {"scode", "sTitle", "sName", "SchoolCode"});
    add(f, RowStatus::Modified, {"{A}", QStringLiteral("父亲"), QStringLiteral("李大"), "S1"}, {"{A}", QStringLiteral("父亲"), QStringLiteral("王五"), "S1"});
    EXPECT_EQ(applyChangesAtomically(*db, family, f, rules).errors, 1) << "claiming S1 does not find S2's row";
}

TEST_P(StorageTest, IncompleteRowsAndPacketsAreRefusedWithoutAnyEffect)
{
    seedDepartments();
    // A required name missing, a text too long for its column, a value of the wrong type.
    auto p = changes(dept, kDeptColumns);
    add(p, RowStatus::Inserted, {}, {"S1", "020", QVariant(), QVariant()});
    add(p, RowStatus::Inserted, {}, {"S1", "0210", QStringLiteral("太长的代码"), QVariant()});
    add(p, RowStatus::Inserted, {}, {"S1", "022", QStringLiteral("好的组"), QVariant()});
    ApplyResult r = applyChangesAtomically(*db, dept, p, rules);
    EXPECT_EQ(r.errors, 2);
    EXPECT_EQ(count(*db, "XJ_Dept"), 3);

    // Fields the table does not store are ignored; a packet without the key is refused whole.
    auto extra = changes(dept, kDeptColumns);
    extra.fields.append({QStringLiteral("DeptLeaderName"), wire::FieldType::Text, 0, 0});
    add(extra, RowStatus::Inserted, {}, {"S1", "023", QStringLiteral("历史组"), QVariant(), QStringLiteral("查找字段")});
    EXPECT_EQ(applyChangesAtomically(*db, dept, extra, rules).errors, 0);

    auto noKey = changes(dept, {"SchoolCode", "sName"});
    add(noKey, RowStatus::Inserted, {}, {"S1", QStringLiteral("无代码")});
    EXPECT_THROW(applyChangesAtomically(*db, dept, noKey, rules), PacketError);
    EXPECT_EQ(count(*db, "XJ_Dept"), 4);
}

TEST_P(StorageTest, DeletingAParentCascadesToItsDependentRows)
{
    db->exec(QStringLiteral("INSERT INTO \"XJ_Student\" (\"sCode\", \"SchoolCode\", \"sName\") VALUES ('{A}', 'S1', '张三')"));
    db->exec(QStringLiteral("INSERT INTO \"XJ_Family\" (\"scode\", \"sTitle\", \"SchoolCode\") VALUES ('{A}', '母亲', 'S1')"));
    EXPECT_THROW(db->exec(QStringLiteral("INSERT INTO \"XJ_Family\" (\"scode\", \"sTitle\", \"SchoolCode\") VALUES ('{NONE}', '母亲', 'S1')")), StorageError)
        << "references are enforced (SQLite has them switched on)";
    db->exec(QStringLiteral("DELETE FROM \"XJ_Student\" WHERE \"sCode\" = '{A}'"));
    EXPECT_EQ(count(*db, "XJ_Family"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendParamName);

TEST(DatabaseUrl, ParsesBothBackendsAndRefusesOthers)
{
    const auto s = DatabaseUrl::parse(QStringLiteral("sqlite:/var/lib/lumeko/school.db"));
    EXPECT_EQ(s.backend, Backend::Sqlite);
    EXPECT_EQ(s.path, "/var/lib/lumeko/school.db");
    const auto p = DatabaseUrl::parse(QStringLiteral("postgresql://lumeko:secret@db.example:5433/district"));
    EXPECT_EQ(p.backend, Backend::Postgres);
    EXPECT_EQ(p.host, "db.example");
    EXPECT_EQ(p.port, 5433);
    EXPECT_EQ(p.user, "lumeko");
    EXPECT_EQ(p.database, "district");
    EXPECT_FALSE(p.toString().contains("secret")) << "printed URLs never show the password";
    const auto local = DatabaseUrl::parse(QStringLiteral("postgresql:///district"));
    EXPECT_TRUE(local.host.isEmpty());
    for (const char *bad : {"mysql://x/y", "sqlite:", "postgresql://host", "postgresql://host/a/b", "school.db"})
        EXPECT_THROW(DatabaseUrl::parse(QString::fromLatin1(bad)), StorageError) << bad;
}

} // namespace

// The writers of one SQLite file take turns in the order they came; one that gives up waiting
// leaves no hole that stops the others, and a rollback hands the turn on like a commit.
TEST(SqliteWriters, TakeTurnsInTheOrderTheyCameAndAGiveUpLeavesNoHole)
{
    TestDatabase database(Backend::Sqlite);
    database.open()->execScript("CREATE TABLE \"Turns\" (\"n\" INTEGER)");
    auto first = database.open(false);
    first->begin(); // holds the turn

    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&, i] {
            auto db = database.open(false);
            Transaction t(*db);
            db->exec("INSERT INTO \"Turns\" (\"n\") VALUES (?)", {i});
            t.commit();
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // each in the queue before the next comes
    }
    // A writer whose patience runs out while the file is held is refused with a clear message,
    // and the ones queued after it are not held up by its place.
    auto impatient = WriterQueue::forFile(database.url().path);
    EXPECT_FALSE(impatient->enter(std::chrono::milliseconds(50)));
    first->rollback();
    for (std::thread &w : writers)
        w.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(database.open(false)->scalar("SELECT count(*) FROM \"Turns\"").toLongLong(), 4);
    EXPECT_TRUE(impatient->enter(std::chrono::milliseconds(50))) << "the file is free again";
    impatient->leave();
}

// A statement that writes outside a transaction (a sign-in's session row, a session's touch) takes
// its turn like a transaction: it is not passed by a transaction that came after it while it
// waits, and it does not pass one that came before it.
TEST(SqliteWriters, AWriteOutsideATransactionTakesItsTurnInTheOrderItCame)
{
    TestDatabase database(Backend::Sqlite);
    database.open()->execScript("CREATE TABLE \"Turns\" (\"n\" INTEGER)");
    auto first = database.open(false);
    first->begin(); // holds the turn

    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&, i] {
            auto db = database.open(false);
            if (i % 2 == 1) {
                Transaction t(*db);
                db->exec("INSERT INTO \"Turns\" (\"n\") VALUES (?)", {i});
                t.commit();
            } else {
                db->exec("INSERT INTO \"Turns\" (\"n\") VALUES (?)", {i});
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // each waiting before the next comes
    }
    first->rollback();
    for (std::thread &w : writers)
        w.join();
    const wire::DataPacket rows = database.open(false)->select("SELECT \"n\" FROM \"Turns\" ORDER BY rowid", {}, {{"n", wire::FieldType::Integer, 0, 0}});
    std::vector<int> order;
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        order.push_back(rows.value(r, 0).toInt());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3})) << "the rows in the order they were written";
}
