/*
 * Checks the error context and the exception built from it by raising real errors and comparing
 * what is caught with exact texts. A list of codes with their expected sentences drives the main
 * test; the others take up codes without text, empty items, the moment at which OS and socket
 * errors are read, shortening, the mapping of OS errors, and threads. The context and the thread's
 * last errors outlive a test, so a test that depends on an OS or socket error sets it first.
 */
#include "dbengine/util/EngineError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dbengine/os/OSLayer.h"
#include "platform/Process.h"

namespace dbengine {
namespace {

// One code with what is expected of it. Text leaves out the "Engine Error # " prefix, so the same
// string serves for the exception's message, where the test adds the prefix, and for
// GetEngineErrorMessage, which has none.
struct CodeCase {
    TEngineErrorCode Code;
    const char* Name;
    const char* Text;
};

// Every code raised with the context server "srv1", user "ann", database "db1", table "T",
// field "F", index "ByName", message "msg" and the last OS error 1234.
const CodeCase AllCodes[] = {
    {0, "DBE_NONE", "An unknown error occurred"},
    {8705, "DBE_BOF", "Beginning of table 'T' unexpectedly encountered"},
    {8706, "DBE_EOF", "End of table 'T' unexpectedly encountered"},
    {8708, "DBE_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table 'T'"},
    {8709, "DBE_NOCURRREC", "No current record in the table 'T'"},
    {8710, "DBE_RECNOTFOUND", "Record not found in the table 'T'"},
    {8711, "DBE_ENDOFBLOB", "End of blob data in the table 'T' reached prematurely"},
    {8961, "DBE_HEADERCORRUPT", "Header information corrupt in the table 'T'"},
    {8962, "DBE_FILECORRUPT", "Data record buffers corrupt in the table 'T'"},
    {8963, "DBE_MEMOCORRUPT", "BLOB block buffers corrupt in the table 'T'"},
    {8964, "DBE_JOURNALCORRUPT",
     "The journal 'msg' of the table 'T' fails its checks and is not applied; the table can be repaired as "
     "it stands"},
    {8965, "DBE_INDEXCORRUPT", "Index page buffers corrupt in the table 'T'"},
    {9217, "DBE_READERR", "Error reading from the table 'T'"},
    {9218, "DBE_WRITEERR", "Error writing to the table 'T'"},
    {9220, "DBE_FILEDELETEFAIL", "Cannot delete the table 'T'"},
    {9221, "DBE_FILENOACCESS", "Error accessing header information for the table 'T'"},
    {9222, "DBE_DISKFULL", "Error writing to the table 'T': the disk is full"},
    {9477, "DBE_RECTOOBIG", "Maximum record size exceeded in the table 'T'"},
    {9479, "DBE_TABLEFULL", "The table 'T' is full and cannot contain any more data"},
    {9482, "DBE_INTERNALLIMIT", "Too many filters defined for the table 'T'"},
    {9487, "DBE_INDEXLIMIT",
     "Maximum or minimum limits on number of indexes or fields in an index exceeded in the table 'T'"},
    {9492, "DBE_FLDLIMIT",
     "Maximum or minimum limits on number of fields, auto-increment field value, or field size exceeded in "
     "the table 'T'"},
    {9494, "DBE_OPENBLOBLIMIT", "Too many blobs opened in the table 'T'"},
    {9498, "DBE_BLOBLIMIT", "Too many blob fields or invalid blob block size specified for the table 'T'"},
    {9729, "DBE_KEYVIOL", "Duplicate key found in the index 'ByName' of the table 'T'"},
    {9730, "DBE_MINVALERR",
     "The value for the field 'F' in the table 'T' is below the minimum allowable value"},
    {9731, "DBE_MAXVALERR",
     "The value for the field 'F' in the table 'T' is above the maximum allowable value"},
    {9732, "DBE_REQDERR", "A value must be provided for the field 'F' in the table 'T'"},
    {9985, "DBE_OUTOFRANGE", "Invalid field number or name 'F' specified for the table 'T'"},
    {9993, "DBE_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table 'T' and cannot be added again"},
    {9998, "DBE_INVALIDBLOBOFFSET", "Invalid blob offset into the table 'T' specified"},
    {10000, "DBE_INVALIDFLDTYPE", "Invalid field definition specified for the field 'F' in the table 'T'"},
    {10006, "DBE_INVALIDVCHKSTRUCT",
     "Invalid default, min or max validity check, or expression specified for the field 'F' in the table "
     "'T'"},
    {10010, "DBE_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table 'T'"},
    {10015, "DBE_INVALIDPASSWORD", "Password provided for the table 'T' is invalid"},
    {10022, "DBE_INVALIDINDEXNAME", "Invalid secondary index name 'ByName' specified for the table 'T'"},
    {10023, "DBE_INVALIDIDXDESC",
     "Invalid field number 'F' specified in the index 'ByName' for the table 'T'"},
    {10026, "DBE_INVALIDKEY", "Invalid key size specified in the index 'ByName' for the table 'T'"},
    {10027, "DBE_INDEXEXISTS", "The secondary index 'ByName' already exists for the table 'T'"},
    {10029, "DBE_INVALIDBLOBLEN", "Invalid blob length in the table 'T'"},
    {10030, "DBE_INVALIDBLOBHANDLE", "Invalid blob handle for the table 'T' specified"},
    {10031, "DBE_TABLEOPEN", "The table 'T' is already in use"},
    {10038, "DBE_INVALIDFIELDNAME", "Invalid or duplicate field name 'F' specified for the table 'T'"},
    {10050, "DBE_NOSUCHFILTER", "Invalid filter handle specified for the table 'T'"},
    {10051, "DBE_INVALIDFILTER", "Filter error for the table 'T' - msg"},
    {10055, "DBE_INVALIDINDEXDELETE", "The primary index cannot be removed from the table 'T'"},
    {10241, "DBE_LOCKED", "The table 'T' is already locked by another user"},
    {10242, "DBE_UNLOCKFAILED", "Cannot unlock table or record in the table 'T'"},
    {10249, "DBE_LOCKTIMEOUT", "General lock failure with the table 'T'"},
    {10253, "DBE_NEEDEXCLACCESS", "The table 'T' must be opened exclusively"},
    {10258, "DBE_RECLOCKFAILED", "Record in the table 'T' is in use by another user"},
    {10260, "DBE_LOCKRING",
     "Another process's transaction holds the table 'T' and waits for a table this transaction held: this "
     "transaction was rolled back"},
    {10261, "DBE_TABLEBEINGREAD",
     "Another process is reading the table 'T', which cannot be changed until it has finished (msg)"},
    {10262, "DBE_TABLEINTRANSACTION",
     "Another process's transaction held the table 'T' throughout the wait (msg)"},
    {10263, "DBE_TABLEBEINGCHANGED", "Another process was changing the table 'T' throughout the wait (msg)"},
    {10498, "DBE_NOTSUFFTABLERIGHTS", "Insufficient rights to the table 'T', a password is required"},
    {10499, "DBE_JOURNALPENDING",
     "The table 'T' holds a change that was cut short, which is put right when the table is next opened with "
     "the right to change it"},
    {10753, "DBE_NOTABLOB", "Invalid blob field 'F' specified for the table 'T'"},
    {10758, "DBE_NOTINITIALIZED", "The database engine is not initialized"},
    {11010, "DBE_OSENOENT", "Table 'T' does not exist"},
    {11012, "DBE_OSEMFILE", "Too many operating system files open while attempting to open the table 'T'"},
    {11013, "DBE_OSEACCES", "Access denied to table 'T'"},
    {11014, "DBE_OSEBADF", "Invalid operating system file handle for the table 'T'"},
    {11016, "DBE_OSENOMEM",
     "There is insufficient operating system memory available for the current operation"},
    {11017, "DBE_OSEINVMEM", "Invalid length for the in-memory table 'T'"},
    {11023, "DBE_OSENODEV", "Access denied to logical operating system device for the table 'T'"},
    {11025, "DBE_OSENOTSAM", "The table 'T' has been moved"},
    {11047, "DBE_OSUNKNOWN", "An unknown operating system error 1234 occurred with the table 'T'"},
    {11276, "DBE_REMOTECOMMLOST", "The connection to the database server at 'srv1' has been lost"},
    {11279, "DBE_REMOTEUNKNOWN",
     "An unknown error ('msg') occurred with the connection to the database server at 'srv1', please check "
     "the server log"},
    {11280, "DBE_REMOTECONNECT", "A connection to the database server at 'srv1' cannot be established"},
    {11281, "DBE_REMOTENOLOGIN",
     "A connection to the database server at 'srv1' cannot be established, the server is not accepting new "
     "logins"},
    {11282, "DBE_REMOTEMAXCONNECT",
     "A connection to the database server at 'srv1' cannot be established, the maximum number of connections "
     "has been reached"},
    {11283, "DBE_REMOTEADDRESSBLOCK",
     "A connection to the database server at 'srv1' cannot be established, the client address is blocked"},
    {11284, "DBE_REMOTECALLBACK", "An unknown error occurred"},
    {11285, "DBE_REMOTECALLBACKERR", "A server callback error occurred for the database server at 'srv1'"},
    {11286, "DBE_REMOTEVERSION",
     "A call to the database server at 'srv1' failed, the client engine version does not match the server"},
    {11287, "DBE_REMOTEINVLOGIN",
     "A connection to the database server at 'srv1' cannot be established, the login information provided is "
     "invalid"},
    {11288, "DBE_REMOTENOTAUTH",
     "The user 'ann' is not authorized to perform this operation with the database 'db1' on the database "
     "server at 'srv1'"},
    {11289, "DBE_REMOTENOTADMIN",
     "The user 'ann' is not authorized to perform administration functions on the database server at 'srv1'"},
    {11290, "DBE_REMOTEINVUSER", "The user name is either invalid or blank"},
    {11291, "DBE_REMOTENOUSER", "The user 'ann' does not exist on the database server at 'srv1'"},
    {11292, "DBE_REMOTEDUPUSER", "The user 'ann' already exists on the database server at 'srv1'"},
    {11293, "DBE_REMOTEINVDB", "The database name or directory is either invalid or blank"},
    {11294, "DBE_REMOTENODB", "The database 'db1' does not exist on the database server at 'srv1'"},
    {11295, "DBE_REMOTEDUPDB", "The database 'db1' already exists on the database server at 'srv1'"},
    {11296, "DBE_REMOTEINVDBUSER", "The database user name is either invalid or blank"},
    {11297, "DBE_REMOTENODBUSER",
     "The database user 'ann' does not exist for the database 'db1' on the database server at 'srv1'"},
    {11298, "DBE_REMOTEDUPDBUSER",
     "The database user 'ann' already exists for the database 'db1' on the database server at 'srv1'"},
    {11299, "DBE_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at 'srv1'"},
    {11300, "DBE_IMPORTERROR", "An error occurred during the import into the table 'T' - msg"},
    {11301, "DBE_EXPORTERROR", "An error occurred during the export from the table 'T' - msg"},
    {11949, "DBE_SQLPARSE", "SQL error - msg"},
    {12035, "DBE_OLDVERSION", "The table 'T' is not the correct version"},
    {12292, "DBE_SEARCHCOLREQD", "Invalid field 'F' specified for the index 'ByName' in the table 'T'"},
    {13060, "DBE_TABLEEXISTS", "The table 'T' already exists"},
    {15001, "DBE_COMPRESS", "Error compressing data"},
    {15002, "DBE_UNCOMPRESS", "Error uncompressing data"},
    {15878, "DBE_CANNOTLOADLDDRV", "The language driver for the table 'T' is not available or installed"},
    {15879, "DBE_NOLANGUAGEDRIVER",
     "The language driver for the language 'msg' is not available or installed"},
};

// Raises each listed code with the same full set of items. The seven strings all differ, so a
// wrong or misplaced letter in a code's Args puts the wrong word into the sentence and fails the
// comparison: for 10023, swapped letters would give the field 'ByName' and the index 'F'.
TEST(EngineErrorTest, EveryCodeFillsItsFormatFromItsContextItems) {
    for (const CodeCase& c : AllCodes) {
        // Names the code in the output of a failed check, as one loop covers them all.
        SCOPED_TRACE(c.Code);
        // Set anew on each turn, directly before the raise, because calls made by the checks of
        // the previous turn may have changed the thread's last error.
        platform::SetLastError(1234);
        try {
            RaiseEngineError(c.Code, "srv1", "ann", "db1", "T", "F", "ByName", "msg");
            FAIL() << "did not raise";
        } catch (const EDbEngineError& e) {
            EXPECT_EQ(e.ErrorCode, c.Code);
            EXPECT_EQ(e.Message, "Engine Error # " + std::to_string(c.Code) + " " + c.Text);
            // The context still holds the items after the exception has been caught, so the text
            // built again from it has to equal the one the exception copied.
            EXPECT_EQ(GetEngineErrorMessage(c.Code), c.Text);
            EXPECT_EQ(GetEngineErrorName(c.Code), c.Name);
            EXPECT_EQ(GetLastEngineErrorCode(), c.Code);
            EXPECT_EQ(GetEngineErrorCode(e), c.Code);
            // Holds for each code, not just for DBE_OSUNKNOWN, whose sentence shows the number:
            // the OS error is recorded whether or not the format uses it.
            EXPECT_EQ(e.OSErrorCode, 1234);
            EXPECT_EQ(e.ErrorServer, "srv1");
            EXPECT_EQ(e.ErrorUser, "ann");
            EXPECT_EQ(e.ErrorDatabase, "db1");
            EXPECT_EQ(e.ErrorTable, "T");
            EXPECT_EQ(e.ErrorField, "F");
            EXPECT_EQ(e.ErrorIndex, "ByName");
            EXPECT_EQ(e.ErrorContext, "msg");
        }
    }
    // Pins the number of rows in this list, so a row lost or added by mistake shows up. Whoever
    // adds a code here raises the number with it.
    EXPECT_EQ(std::size(AllCodes), 100u);
}

// Two different roads lead to the generic sentence: 0 and 11284 are listed with an empty format,
// while 1, 9000 and 65535, the largest 16-bit value, are not listed at all.
TEST(EngineErrorTest, CodesWithoutTextOfTheirOwnGiveTheGenericText) {
    for (TEngineErrorCode code : {0, 11284, 1, 9000, 65535}) {
        SCOPED_TRACE(code);
        try {
            RaiseEngineError(code, "srv1", "ann", "db1", "T");
        } catch (const EDbEngineError& e) {
            // The prefix still carries the number, which is all that tells such errors apart in
            // the message; the server, user and table passed in do not appear.
            EXPECT_EQ(e.Message, "Engine Error # " + std::to_string(code) + " An unknown error occurred");
        }
    }
    // The names show which of the two roads was taken: a listed code keeps its name, an unlisted
    // one gives an empty string.
    EXPECT_EQ(GetEngineErrorName(0), "DBE_NONE");
    EXPECT_EQ(GetEngineErrorName(11284), "DBE_REMOTECALLBACK");
    EXPECT_EQ(GetEngineErrorName(1), "");
    EXPECT_EQ(GetEngineErrorName(9000), "");
}

TEST(EngineErrorTest, EmptyContextAndItemNumbers) {
    // Both are cleared first, since an earlier test on this thread may have left a number behind,
    // and the raise would record it.
    platform::SetLastError(0);
    SetLastSocketErrorCode(0);
    try {
        RaiseEngineError(DBE_OSENOENT, {}, {}, {}, {});
    } catch (const EDbEngineError& e) {
        // An empty item leaves the quotes of the format in place with nothing between them.
        EXPECT_EQ(e.Message, "Engine Error # 11010 Table '' does not exist");
        EXPECT_EQ(e.OSErrorCode, 0);
        EXPECT_EQ(e.SocketErrorCode, 0);
    }
    // The two numbers are never empty text: no error reads as "0". The exception's constructor
    // depends on this when it turns them back into integers.
    EXPECT_EQ(GetEngineErrorContext(eiOSError), "0");
    EXPECT_EQ(GetEngineErrorContext(eiSocketError), "0");
    // The item numbers run from 0 to 8, so 9 and -1 are the nearest values outside on either side;
    // both give an empty string and do not touch the array.
    EXPECT_EQ(GetEngineErrorContext(9), "");
    EXPECT_EQ(GetEngineErrorContext(-1), "");
}

// Gives the two errors different values, so that a mix-up between them would show.
TEST(EngineErrorTest, TheOSAndSocketErrorsAreThoseAtTheMomentOfRaising) {
    SetLastSocketErrorCode(10061);
    platform::SetLastError(1117);
    try {
        RaiseTableError(DBE_OSUNKNOWN, "Orders");
    } catch (const EDbEngineError& e) {
        // The sentence takes the OS error, 1117; the socket error has no letter in the formats and
        // reaches the caller only through its own field.
        EXPECT_EQ(e.Message,
                  "Engine Error # 11047 An unknown operating system error 1117 occurred with the "
                  "table 'Orders'");
        EXPECT_EQ(e.SocketErrorCode, 10061);
    }
    // Put back to 0 so that later raises on this thread do not record the number again.
    SetLastSocketErrorCode(0);
    // The exception keeps its own copy: a later error does not change it.
    try {
        RaiseTableError(DBE_BOF, "First");
    } catch (const EDbEngineError& first) {
        // Raised while the first exception is still being handled. The first raise let go of the
        // context lock on its way out, and the second overwrites the whole shared context, table
        // name included.
        try {
            RaiseTableError(DBE_EOF, "Second");
        } catch (const EDbEngineError&) {
        }
        EXPECT_EQ(first.ErrorTable, "First");
        EXPECT_EQ(first.Message, "Engine Error # 8705 Beginning of table 'First' unexpectedly encountered");
    }
}

// A long name is shortened in its middle with a mark: the item keeps the name's end (its
// extension), and the message its closing words.
TEST(EngineErrorTest, LongTextsAreShortenedInTheirMiddleAndTheMessageKeepsItsEnd) {
    // 302 characters: 150, 148 and the 4 of the extension. That is over the 255 a stored item may
    // have, so the name is shortened once when stored and again for the message.
    const std::string longName = std::string(150, 'a') + std::string(148, 'z') + ".DAT";
    try {
        RaiseTableError(DBE_OSENOENT, longName);
    } catch (const EDbEngineError& e) {
        // 302 is cut to 255: less the 3 of the mark, 252 are kept, half at each end. The first 126
        // are all 'a'; the last 126 are 122 'z' and ".DAT".
        EXPECT_EQ(e.ErrorTable, std::string(126, 'a') + "..." + std::string(122, 'z') + ".DAT");
        const std::string text = GetEngineErrorMessage(DBE_OSENOENT);
        // The format has 23 characters of its own, which with the 255 of the item make 278, or 24
        // too many. The item goes down to 231, with 114 characters on each side of the mark, and
        // the text lands exactly on 254. The second cut takes out the middle where the first mark
        // stood, so one mark is left.
        EXPECT_EQ(text.size(), 254u);
        EXPECT_TRUE(text.starts_with("Table 'aaaa")) << text;
        EXPECT_TRUE(text.ends_with("zzzz.DAT' does not exist")) << text;
        EXPECT_NE(text.find("..."), std::string::npos) << text;
        // The full message is longer than 254, as the prefix is not counted in the limit.
        EXPECT_EQ(e.Message, "Engine Error # 11010 " + text);
    }
    // A name that fits whole stays whole; one 252 bytes long, as a disk takes, keeps its end too.
    for (const size_t size : {size_t(20), size_t(231), size_t(252)}) {
        // The 4 characters of the extension are part of the size, so the name is exactly as long
        // as the loop asks.
        const std::string name = std::string(size - 4, 'n') + ".DAT";
        try {
            // The words around the name take 43 characters. A name of 231 makes 274 and one of 252
            // makes 295; both are stored as 255. The format's own 12 then make 267, so the item
            // gives up 13 more and ends at 242.
            RaiseMessageError(DBE_SQLPARSE, {}, "The table name is too long for the disk: '" + name + "'");
        } catch (const EDbEngineError& e) {
            SCOPED_TRACE(size);
            // The prefix is measured separately, since the limit of 254 applies only to what
            // follows it.
            EXPECT_LE(e.Message.size(), std::string("Engine Error # 11949 ").size() + 254);
            EXPECT_TRUE(e.Message.ends_with(".DAT'")) << e.Message;
            // Checks both directions: the mark is absent from the short name and present for the
            // two long ones. The bound is the real one: 12 and 43 characters around the name leave
            // room for 199, so a name of 200 would be the first to be shortened.
            EXPECT_EQ(e.Message.find("...") == std::string::npos, size < 200) << e.Message;
        }
    }
}

TEST(EngineErrorTest, ForeignExceptionsHaveTheUnknownOSErrorCode) {
    // An exception of the framework that is not an engine error counts as foreign too, just like
    // one of the standard library on the next line.
    EXPECT_EQ(GetEngineErrorCode(framework::EConvertError("x")), DBE_OSUNKNOWN);
    EXPECT_EQ(GetEngineErrorCode(std::runtime_error("x")), DBE_OSUNKNOWN);
    // Built directly, without a raise, so its message and items come from whatever the context
    // holds at this point. Only the code is checked, because it comes from the argument.
    EXPECT_EQ(GetEngineErrorCode(EDbEngineError(DBE_KEYVIOL)), DBE_KEYVIOL);
    // The engine error is a database error of the class library.
    try {
        // Caught through the base class, as code that knows only the framework would do. The
        // number has to be found in the Message it sees there, which the prefix provides.
        RaiseTableError(DBE_KEYVIOL, "T");
    } catch (const framework::EDatabaseError& e) {
        EXPECT_NE(e.Message.find("9729"), std::string::npos);
    }
}

// Covers each OS number the map knows, then four it does not: 0 for no error, 1, 80, and 33, which
// is next to the mapped 32. Those four have to give 11047.
TEST(EngineErrorTest, OSErrorMap) {
    const std::pair<uint32_t, TEngineErrorCode> cases[] = {
        {2, 11010}, {3, 11010},  {4, 11012},  {5, 11013}, {32, 11013}, {65, 11013}, {6, 11014},
        {8, 11016}, {15, 11023}, {17, 11025}, {0, 11047}, {1, 11047},  {33, 11047}, {80, 11047},
    };
    for (auto [os, code] : cases) {
        EXPECT_EQ(OSErrorToEngineError(os), code) << os;
        // The same number goes through the form without an argument, which reads it from the
        // thread, so both forms have to agree.
        platform::SetLastError(os);
        EXPECT_EQ(OSErrorToEngineError(), code) << os;
    }
}

// Each of four threads raises 200 errors with a table name and an OS error of its own. If the lock
// did not span storing the context and building the exception, a message could combine two
// threads, such as error 101 with 'Table2'.
TEST(EngineErrorTest, ConcurrentRaisersEachGetTheirOwnContext) {
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop goes on to change t while the
        // thread runs; the counter is shared by reference and is therefore atomic.
        threads.emplace_back([t, &mismatches] {
            std::string table = "Table" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                // Each thread sets its own last error, again on each turn, as raising and catching
                // may change it.
                platform::SetLastError(static_cast<uint32_t>(100 + t));
                try {
                    RaiseTableError(DBE_OSUNKNOWN, table);
                } catch (const EDbEngineError& e) {
                    std::string expected = "Engine Error # 11047 An unknown operating system error " +
                                           std::to_string(100 + t) + " occurred with the table '" + table +
                                           "'";
                    // Compares the text and the copied table name, so a mix-up in either counts.
                    // Threads only count here, and the one check is made after they have ended.
                    if (e.Message != expected || e.ErrorTable != table) ++mismatches;
                }
            }
        });
    }
    // Joined before the counter is read, and before it goes out of scope while threads still refer
    // to it.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// The context lock keeps two threads' context updates apart.
TEST(ErrorContextLockTest, EnterAndLeaveExcludeOtherThreads) {
    // A plain int on purpose of the check: nothing but the context lock keeps the two threads'
    // additions apart.
    int counter = 0;
    auto count = [&] {
        for (int i = 0; i < 20000; ++i) {
            EnterErrorContextLock();
            // This is a read followed by a write. Without the lock both threads could read 5 and
            // both write 6, and one count would be lost.
            counter = counter + 1;
            LeaveErrorContextLock();
        }
    };
    // One extra thread runs the same loop as the test's own thread, so the two compete for the
    // lock.
    std::thread other(count);
    count();
    other.join();
    // Two loops of 20000. The value is read without the lock, which is in order once the other
    // thread has been joined.
    EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace dbengine
