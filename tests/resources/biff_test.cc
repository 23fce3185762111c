// BIFF and BIFC archives: layout, extraction, decompression and damaged files.
#include "resources/biff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>

#include "core/failure.h"
#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::biff {
namespace {

using namespace std::string_literals;
using testing::bifc_file_bytes;
using testing::biff_file_bytes;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::temp_dir;

// Writes plain and compressed archives into a temporary directory, loads them, and checks the
// extracted bytes, the error and the printed messages. Most inputs come from builder functions
// whose output is first compared with an archive spelled out byte by byte; the damaged ones are
// made by overwriting fields at fixed offsets or by assembling a chunk by hand. The fixture's load
// serves archives that must be readable and load_failure those that must not. A derived fixture
// also points TEMP at a directory of its own, so that a test can see whether a failed
// decompression left anything there.
std::string captured(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  // f has to handle its own exceptions. One that escaped would skip the next line and leave stdout
  // captured, so the callers put their try blocks inside the callback.
  f();
  return ::testing::internal::GetCapturedStdout();
}

// One file entry of 3 bytes "abc" and one tileset of 2 tiles of 2 bytes.
const std::string kGoldenBiff =
    "BIFFV1  "
    "\x01\x00\x00\x00"  // 1 file
    "\x01\x00\x00\x00"  // 1 tileset
    "\x14\x00\x00\x00"  // table at 20
    "\x00\x00\x00\x00"
    "\x38\x00\x00\x00"
    "\x03\x00\x00\x00"
    "\xed\x03"
    "\x00\x00"
    "\x00\x40\x00\x00"
    "\x3b\x00\x00\x00"
    "\x02\x00\x00\x00"
    "\x02\x00\x00\x00"
    "\xeb\x03"
    "\x00\x00"
    "abc"
    "wxyz"s;

// Google Test builds a new fixture for each test, so no two tests share the directory.
struct BiffArchive : ::testing::Test {
  temp_dir dir;
  std::string put(const std::string& name, const std::string& bytes) {
    dir.write(name, bytes);
    return dir.file(name);
  }
  biff_archive load(const std::string& path) {
    biff_archive a;
    // The archive is assigned from inside the callback because captured returns nothing but the
    // printed text.
    captured([&] { a = load_biff(path); });
    return a;
  }
  // The failure text of loading `path`, and what was printed.
  std::pair<std::string, std::string> load_failure(const std::string& path) {
    // Stays empty when loading succeeds. Only a Failure is handled here; tests that expect other
    // kinds of error catch the wider type error themselves.
    std::string what;
    const std::string out = captured([&] {
      try {
        load_biff(path);
      } catch (const Failure& e) {
        what = e.what();
      }
    });
    return {what, out};
  }
};

// `data` as one zlib stream.
std::string zlib_stream(const std::string& data) {
  std::string packed(compressBound(data.size()), '\0');
  // n carries the buffer's capacity into compress and the stream's real length out of it, which is
  // why the string is cut to n afterwards.
  uLongf n = packed.size();
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &n,
               reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK)
    throw std::runtime_error("compress failed");
  packed.resize(n);
  return packed;
}

// The sizes add up as 20 bytes of header, 16 for the file entry and 20 for the tileset entry, so
// the data starts at 56. "abc" takes 3 bytes, "wxyz" starts at 59 (0x3b), and the file ends at 63.
TEST_F(BiffArchive, ReadsTheGoldenLayout) {
  const std::string path = put("g.bif", kGoldenBiff);
  biff_archive a;
  const std::string out = captured([&] { a = load_biff(path); });
  EXPECT_EQ(out, "[" + path + "] 63 bytes, 1 file entries, 1 tileset entries\n");
  ASSERT_EQ(a.files.size(), 1u);
  EXPECT_EQ(a.files[0].offset, 56);
  EXPECT_EQ(a.files[0].type, 1005);
  ASSERT_EQ(a.tilesets.size(), 1u);
  EXPECT_EQ(a.tilesets[0].tile_count, 2);
  EXPECT_EQ(extract_file(a, 0), "abc");
  EXPECT_EQ(extract_tileset(a, 0), "wxyz");
  // Ties the builder to the hand-written layout, on which the other tests rely. A third value of 0
  // makes a file entry; another value is the tile size, so 4 bytes with size 2 give 2 tiles.
  EXPECT_EQ(biff_file_bytes({{"abc", 1005, 0}, {"wxyz", 1003, 2}}), kGoldenBiff);
}

// Three tiles of 5,120 bytes must come back as exactly 15,360 bytes, so a header put in front
// would show. The tileset is number 0 although a file entry precedes it, as the two tables are
// indexed separately.
TEST_F(BiffArchive, ExtractsTilesetsWithoutHeader) {
  const std::string tiles(3 * 5120, 't');
  const biff_archive a = load(put("t.bif", biff_file_bytes({{"x", 1005, 0}, {tiles, 1003, 5120}})));
  EXPECT_EQ(extract_tileset(a, 0).size(), 15360u);
}

TEST_F(BiffArchive, DecompressesBifcIntoATemporaryArchive) {
  std::string big;
  for (int i = 0; i < 5000; ++i)
    big += "resource " + std::to_string(i) + "\n";
  // With its entries this archive has 68,947 bytes, so chunks of 1,000 make 69 of them and the
  // second resource is spread over nearly all.
  const std::string biff = biff_file_bytes({{"first", 1005, 0}, {big, 1006, 0}});
  const std::string path = put("c.bif", bifc_file_bytes(biff, 1000));
  biff_archive a;
  const std::string out = captured([&] { a = load_biff(path); });
  EXPECT_THAT(out, StartsWith("["));
  EXPECT_THAT(out, HasSubstr(".BIFF] creating temp file\n[" + path + "] "));
  // The data is read through the temporary archive, but the name must remain that of the file the
  // caller asked for.
  EXPECT_EQ(a.name, path);
  EXPECT_EQ(extract_file(a, 0), "first");
  EXPECT_EQ(extract_file(a, 1), big);
}

// An archive of many chunks is inflated a batch at a time on a few
// threads; it still reads as one stream, and of two damaged chunks the
// first is the one reported.
TEST_F(BiffArchive, ManyChunksReadInOrderAndFailAtTheFirstDamage) {
  std::string data;
  // Multiplying by 7919 scatters the numbers so that neighbouring lines differ. A line has at
  // least 15 bytes, which keeps i below 86,667 and the product below 687 million, within a 32-bit
  // int.
  for (int i = 0; data.size() < 1'300'000; ++i)
    data += "line " + std::to_string(i * 7919 % 100003) + " of many\n";
  const std::string good = bifc_file_bytes(biff_file_bytes({{data, 1005, 0}}), 1000);
  // Where each chunk's header starts.
  std::vector<std::size_t> headers;
  // Chunks start after the 8-byte signature and the 4-byte total. A chunk has its expanded size,
  // its compressed size and then the compressed bytes, so the next header is 8 + packed bytes
  // further on.
  for (std::size_t at = 12; at < good.size();) {
    headers.push_back(at);
    std::uint32_t packed = 0;
    // Reads the little-endian size from its highest byte down: the bytes e8 03 00 00 give 0x3e8,
    // or 1,000.
    for (int i = 3; i >= 0; --i)
      packed = packed << 8 | static_cast<unsigned char>(good[at + 4 + static_cast<std::size_t>(i)]);
    at += 8 + packed;
  }
  // More than 1,300,000 bytes in chunks of 1,000 make at least 1,301 chunks, so the indexes 1100
  // and 1200 used below exist.
  ASSERT_GT(headers.size(), 1200u);
  const biff_archive a = load(put("many.bif", good));
  EXPECT_EQ(extract_file(a, 0), data);

  std::string bad = good;
  const std::size_t first = headers[1100];
  // This is the low byte of the declared expanded size, so 1,000 (0x3e8) becomes 1,001 (0x3e9)
  // with no carry into the next byte.
  bad[first] = static_cast<char>(static_cast<unsigned char>(bad[first]) + 1);  // 1 byte more
  for (int i = 4; i < 8; ++i)
    bad[headers[1200] + static_cast<std::size_t>(i)] = '\xff';  // a negative compressed size
  const std::string path = put("bad-many.bif", bad);
  const auto [what, out] = load_failure(path);
  EXPECT_EQ(what, "BIFC decompression error");
  // The reported offset is that of the compressed data, 8 bytes after the chunk's header. It
  // identifies chunk 1100, so a report about chunk 1200 would not match.
  EXPECT_THAT(out, HasSubstr("ERROR: [" + path + "] chunk at offset " + std::to_string(first + 8) +
                             " was supposed to have "));
  EXPECT_THAT(out, HasSubstr("expanded to 1001, but in reality they expanded to 1000\n"));
}

TEST_F(BiffArchive, ChunkOfTheWrongSizeFails) {
  const std::string packed = zlib_stream(std::string(99, 'x'));
  const std::size_t n = packed.size();
  // The s suffix matters: without it the conversion to std::string would stop at the first zero
  // byte. The total and the chunk's declared size are both 100 (0x64), while the stream holds 99
  // bytes.
  const std::string bifc = "BIFCV1.0"s + "\x64\x00\x00\x00"s + "\x64\x00\x00\x00"s +
                           std::string(1, static_cast<char>(n)) + "\x00\x00\x00"s + packed;
  const std::string path = put("bad.bif", bifc);
  const auto [what, out] = load_failure(path);
  EXPECT_EQ(what, "BIFC decompression error");
  // Offset 20 is the 8-byte signature, the 4-byte total and the 8-byte chunk header. The failure
  // is printed twice, first for the chunk and then for the archive as a whole.
  EXPECT_THAT(out, HasSubstr("ERROR: [" + path + "] chunk at offset 20 was supposed to have " +
                             std::to_string(n) +
                             " bytes of compressed data that expanded to 100, but in reality "
                             "they expanded to 99\nERROR: BIFF [" +
                             path + "] cannot be loaded: Failure(\"BIFC decompression error\")\n"));
}

// A chunk whose stream gives other than its declared size: fewer bytes are
// counted, and of more only the first byte past the size is looked at.
struct chunk_size_case {
  const char* label;
  std::int32_t declared;
  std::string in_reality;  // the end of the chunk message
};

// Takes WithParamInterface rather than TestWithParam, because BiffArchive already derives from
// Test and a second Test base would be ambiguous.
class BifcChunkSize : public BiffArchive, public ::testing::WithParamInterface<chunk_size_case> {};

TEST_P(BifcChunkSize, FailsWithTheActualSize) {
  // 4,008 bytes that compress to a few.
  const std::string packed = zlib_stream("BIFFV1  " + std::string(4000, 'x'));
  // The total is larger than every declared size in the table, and the data begins with a valid
  // signature, so the chunk's own size is the only thing wrong.
  std::string bifc = "BIFCV1.0"s + "\x00\x00\x01\x00"s;  // a total of 65536
  for (int i = 0; i < 4; ++i)
    bifc += static_cast<char>((static_cast<std::uint32_t>(GetParam().declared) >> (8 * i)) & 0xff);
  bifc += std::string(1, static_cast<char>(packed.size())) + "\x00\x00\x00"s + packed;
  const std::string path = put("size.bif", bifc);
  const auto [what, out] = load_failure(path);
  EXPECT_EQ(what, "BIFC decompression error");
  EXPECT_THAT(
      out, HasSubstr("ERROR: [" + path + "] chunk at offset 20 was supposed to have " +
                     std::to_string(packed.size()) + " bytes of compressed data that expanded to " +
                     std::to_string(GetParam().declared) + ", but in reality they expanded to " +
                     GetParam().in_reality + "\n"));
}

// The labels go to Google Test unchanged as test names, so they have to be single words without
// spaces.
INSTANTIATE_TEST_SUITE_P(Biff, BifcChunkSize,
                         ::testing::Values(chunk_size_case{"Fewer", 5000, "4008"},
                                           chunk_size_case{"OneMore", 4007, "more than 4007"},
                                           chunk_size_case{"FarMore", 10, "more than 10"},
                                           chunk_size_case{"Zero", 0, "more than 0"},
                                           chunk_size_case{"Negative", -1, "more than 0"}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(Uncompress, GrowsItsBufferAndChecksItsRange) {
  const std::string data(100000, 'a');  // compresses far below half its size
  std::string packed(compressBound(data.size()), '\0');
  uLongf n = packed.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &n,
                     reinterpret_cast<const Bytef*>(data.data()), data.size()),
            Z_OK);
  packed.resize(n);
  // The two bytes on either side show that only the given range is read: the stream starts at 2
  // and is n bytes long.
  const std::string framed = "xx" + packed + "yy";
  EXPECT_EQ(uncompress(framed, 2, static_cast<std::int64_t>(n)), data);
  EXPECT_THROW(uncompress(framed, -1, 3), Invalid_argument);
  // Starting at 2, a length equal to the whole string reaches 2 bytes past its end.
  EXPECT_THROW(uncompress(framed, 2, static_cast<std::int64_t>(framed.size())), Invalid_argument);
  // Inside the string, but without the 4 checksum bytes that end a zlib stream. The range is valid
  // and the stream is not, so the error is a Failure and not an Invalid_argument.
  EXPECT_THROW(uncompress(framed, 2, static_cast<std::int64_t>(n) - 4), Failure);
  // 13 is the length of the whole literal, so again the data is at fault and not the range.
  EXPECT_THROW(uncompress("not zlib data", 0, 13), Failure);
  EXPECT_EQ(Invalid_argument("Gz.uncompress").text(), "Invalid_argument(\"Gz.uncompress\")");
}

// Each case damages one field of a valid archive; loading or extracting
// must fail with a message, never read outside the file.
struct bad_biff {
  const char* label;
  std::size_t offset;
  std::string bytes;
  // True for the counts and the table offset, which loading needs to read the tables. False for an
  // entry's own offset and size, which are first checked when that entry is extracted.
  bool fails_on_load;
};

TEST_F(BiffArchive, RejectsDamagedArchives) {
  const std::vector<bad_biff> cases = {
      {"file count past the end", 8, "\x00\x01\x00\x00"s, true},
      {"tileset count huge", 12, "\xff\xff\xff\xff"s, true},
      {"table offset outside", 16, "\x00\x00\x00\x10"s, true},
      {"data offset outside", 24, "\x00\x00\x00\x40"s, false},
      {"negative data size", 28, "\xff\xff\xff\xff"s, false},
      {"data size past the end", 28, "\x00\x01\x00\x00"s, false},
  };
  for (const bad_biff& c : cases) {
    // The valid archive is 39 bytes long: 20 of header, 16 for one entry, 3 of data. The entry
    // starts at 20 with its locator, so its data offset is at 24 and its size at 28.
    std::string bytes = biff_file_bytes({{"abc", 1005, 0}});
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    const std::string path = put("bad.bif", bytes);
    std::string out = captured([&] {
      try {
        const biff_archive a = load_biff(path);
        EXPECT_FALSE(c.fails_on_load) << c.label;
        // EXPECT_THROW consumes this Failure, so the handler below sees only those thrown by
        // load_biff.
        EXPECT_THROW(extract_file(a, 0), Failure) << c.label;
      } catch (const Failure&) {
        EXPECT_TRUE(c.fails_on_load) << c.label;
      }
    });
    EXPECT_THAT(out, HasSubstr(c.fails_on_load ? "cannot be loaded" : "unable to extract file 0"))
        << c.label;
  }
}

TEST_F(BiffArchive, RejectsOtherSignaturesAndShortFiles) {
  struct sig_case {
    std::string bytes;
    std::string message;
  };
  // The signature is the first 8 bytes, so the rest of a longer file stays out of the message; a
  // file shorter than that is quoted in full.
  for (const sig_case& c : std::vector<sig_case>{
           {"RIFFV1  plus more bytes", "BIFF file signature unsupported: RIFFV1  "},
           {"BIF", "BIFF file signature unsupported: BIF"}}) {
    const std::string path = put("s.bif", c.bytes);
    const auto [what, out] = load_failure(path);
    EXPECT_EQ(what, c.message);
    EXPECT_THAT(out, HasSubstr("ERROR: BIFF [" + path + "] cannot be loaded: "));
  }
}

// Covers one past the last entry, the first entry of an empty table, and a negative index.
TEST_F(BiffArchive, IndexOutsideTheTableFails) {
  const biff_archive a = load(put("o.bif", biff_file_bytes({{"abc", 1005, 0}})));
  const std::string out = captured([&] {
    EXPECT_THROW(extract_file(a, 1), Failure);
    EXPECT_THROW(extract_tileset(a, 0), Failure);
    EXPECT_THROW(extract_file(a, -1), Failure);
  });
  EXPECT_THAT(out, HasSubstr("ERROR: BIFF [" + a.name + "]: unable to extract file 1\n"));
  EXPECT_THAT(out, HasSubstr("ERROR: BIFF [" + a.name + "]: unable to extract tileset 0\n"));
}

TEST_F(BiffArchive, DamagedBifcChunksFail) {
  const std::string good = bifc_file_bytes(biff_file_bytes({{"abc", 1005, 0}}), 1000);
  // The 39-byte archive fits into one chunk, whose compressed size is at 16 and whose stream
  // starts at 20. The second case keeps that chunk whole and adds 3 bytes of another header.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"compressed size past the end", good.substr(0, 16) + "\xff\xff\x00\x00"s + good.substr(20)},
      {"chunk header cut", good + "\x01\x00\x00"s},
      {"garbage stream", good.substr(0, 20) + std::string(good.size() - 20, 'z')},
      {"negative compressed size", good.substr(0, 16) + "\xff\xff\xff\xff"s + good.substr(20)},
  };
  for (const auto& [label, bytes] : cases) {
    const std::string path = put("d.bif", bytes);
    bool failed = false;
    captured([&] {
      try {
        // Damage of different kinds may raise different errors, so the handler takes the wider
        // type and the test asks only that loading fails.
        load_biff(path);
      } catch (const error&) {
        failed = true;
      }
    });
    EXPECT_TRUE(failed) << label;
  }
}

// A compressed archive that fails leaves no temporary file behind, and its
// chunks stop at the first sign of damage: the header's total, or a plain
// archive that does not start as one.
struct BifcStop : BiffArchive {
  std::string temp = dir.file("tmp");
  // Copied to a string before the constructor body changes TEMP, since setenv may invalidate the
  // pointer that getenv gave. An empty string stands for an unset variable.
  std::string saved_temp = std::getenv("TEMP") ? std::getenv("TEMP") : "";
  BifcStop() {
    std::filesystem::create_directory(temp);
    ::setenv("TEMP", temp.c_str(), 1);
  }
  // The environment belongs to the whole process, so the old value must be put back or later tests
  // would use a directory that is gone.
  ~BifcStop() override {
    if (saved_temp.empty())
      ::unsetenv("TEMP");
    else
      ::setenv("TEMP", saved_temp.c_str(), 1);
  }
  // The failure text and what was printed.
  std::pair<std::string, std::string> fail(const std::string& bytes) {
    const std::string path = put("z.bif", bytes);
    std::string what;
    const std::string out = captured([&] {
      try {
        load_biff(path);
      } catch (const error& e) {
        // failure_text gives the error with its constructor, as in Failure("..."), where what()
        // gives the bare message.
        what = failure_text(e);
      }
    });
    return {what, out};
  }
};

// The total is the little-endian field at bytes 8 to 11, straight after the signature. The
// argument is a copy, so the caller's archive stays as it was.
std::string with_total(std::string bifc, std::uint32_t total) {
  for (int i = 0; i < 4; ++i)
    bifc[8 + i] = static_cast<char>((total >> (8 * i)) & 0xff);
  return bifc;
}

TEST_F(BifcStop, ChunksPastTheDeclaredTotalAreDamage) {
  const std::string biff = biff_file_bytes({{std::string(5000, 'q'), 1005, 0}});
  // The archive has 5,036 bytes: five chunks of 1,000 fit into the declared total of 5,035, and
  // the sixth, of 36 bytes, goes one byte past it.
  const auto [what, out] =
      fail(with_total(bifc_file_bytes(biff, 1000), static_cast<std::uint32_t>(biff.size() - 1)));
  EXPECT_EQ(what, "Failure(\"BIFC decompression error\")");
  EXPECT_THAT(out, HasSubstr("expands to " + std::to_string(biff.size() % 1000) +
                             " bytes, past the total of " + std::to_string(biff.size() - 1) +
                             " bytes that the header declares\n"));
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

TEST_F(BifcStop, AStreamOfZerosStopsAfterItsFirstChunk) {
  // Chunks of zeros, then a chunk that is no zlib stream: had the
  // decompression gone on, it would have failed with "uncompress".
  const std::string zeros = bifc_file_bytes(std::string(64 << 16, '\0'), 1 << 16) +
                            "\x10\x00\x00\x00\x04\x00\x00\x00junk"s;
  // 64 chunks of 65,536 zeros and the 16 bytes claimed by the last chunk add up exactly to this
  // total, so the check against the total cannot be what stops the loading.
  const std::string path = put("zeros.bif", with_total(zeros, (64 << 16) + 16));
  std::string what;
  captured([&] {
    try {
      load_biff(path);
    } catch (const Failure& e) {
      what = e.what();
    }
  });
  // what() is a C string and the comparison ends at its first zero byte, so a signature made of
  // zeros does not show after the colon.
  EXPECT_EQ(what, "BIFF file signature unsupported: ");
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

TEST_F(BifcStop, AnArchiveThatIsNoRegularFileIsRefused) {
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. The
  // kind of file has to be checked first, or the test would hang.
  const std::string fifo = dir.file("fifo.bif");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [path, kind] :
       std::vector<std::pair<std::string, std::string>>{{fifo, "a FIFO"}, {temp, "a directory"}}) {
    std::string what;
    captured([&] {
      try {
        load_biff(path);
      } catch (const error& e) {
        what = e.what();
      }
    });
    EXPECT_EQ(what, "[" + path + "] is " + kind + ", not a regular file");
  }
}

}  // namespace
}  // namespace tavik::biff
