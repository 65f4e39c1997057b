// Save: the encoder is chosen by the extension of the file name; a failed save says why and leaves the
// file that was there.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "core/global_working_image.h"
#include "imagefiles/image_codecs.h"
#include "imagefiles/image_files.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::Bytes;
using testing::CurrentFolder;
using testing::FirstDifference;
using testing::ReadFile;
using testing::TemporaryFolder;
using testing::WriteFile;

const std::filesystem::path kSuite = BOWMETER_PNGSUITE_DIR;

TEST(EncoderChoice, ByTheExtensionOfTheFileNameOnly) {
    const struct {
        const char* path;
        bool png;
    } cases[] = {
        {"2.png", true},
        {"2.PNG", true},
        {"2.Png", true},
        {"folder/2.png", true},
        {".png", true},             // the name is all extension
        {"2.png.tmp", false},       // only the last dot counts
        {"2", false},               // no dot
        {"pictures.png/2", false},  // a dot only in the folder's name
        {"pictures.png/", false},   // no file name at all
        {"2.jpg2", false},
        {"2.pn", false},
        {"2.png ", false},
    };
    // Paths without an encoder must give null, so the format name is looked at only behind the
    // null check.
    for (const auto& c : cases) {
        const ImageCodec* encoder = FindEncoderForPath(c.path);
        EXPECT_EQ(encoder != nullptr, c.png) << c.path;
        if (encoder != nullptr) {
            EXPECT_EQ(encoder->formatName, "PNG") << c.path;
        }
    }
}

// The last bytes of Ñ and ñ in UTF-8, 0x91 and 0xB1, differ by 0x20 just as N and n do (0x4E and
// 0x6E). A fold that flips this bit without checking for a letter would take the two extensions
// for the same.
TEST(EncoderChoice, FoldsOnlyTheLettersAToZ) {
    EXPECT_TRUE(SameExtension(".PnG", ".pNg"));
    EXPECT_FALSE(SameExtension(".p\xC3\x91g", ".p\xC3\xB1g"));  // Ñ and ñ are different extensions
    EXPECT_FALSE(SameExtension(".png", ".pn"));
}

class Save : public ::testing::Test {
  protected:
    // The picture is loaded anew for each test of this fixture; a failed assertion here keeps the
    // test body from running.
    void SetUp() override { ASSERT_TRUE(LoadImageFile(picture_, kSuite / "basn2c08.png").Ok()); }
    // The bytes of an older "2.png" that a failed save must leave alone.
    void PutOldFile(const std::filesystem::path& path) {
        old_ = Bytes{'o', 'l', 'd'};
        WriteFile(path, old_);
    }

    TemporaryFolder folder_;
    WorkingImage picture_;
    // Empty until PutOldFile runs, so a test that compares a file with it has to call that first.
    Bytes old_;
};

// The reason quotes the extension with its dot, and has a wording of its own when there is none to
// quote. The folder must stay empty, so the refusal may not leave even an empty file.
TEST_F(Save, WithoutEncoderWritesNothing) {
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"2.xyz", "no encoder for the extension \".xyz\""},
        {"2", "no encoder for a file name without an extension"},
    };
    for (const auto& c : cases) {
        const FileResult result = SaveImageFile(picture_, folder_ / c.name);
        EXPECT_EQ(result.code, kEFail);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_TRUE(folder_.FileNames().empty());
    }
}

TEST(SaveFailure, EachFailureHasItsKind) {
    // One save per kind that a save gives, each leaving no file behind.
    const TemporaryFolder folder;
    WorkingImage wide;
    // 70000 is past both 65535 and 16383, so one picture serves the GIF and the WebP case; a
    // single row keeps it small, at 210000 bytes of pixels.
    ASSERT_TRUE(wide.Create(70000, 1, 24));
    const WorkingImage empty;
    const struct {
        const char* shows;
        const WorkingImage* picture;
        std::filesystem::path path;
        OutcomeKind kind;
        const char* reasonStart;
    } cases[] = {
        {"a GIF file wider than 65535 pixels", &wide, folder / "wide.gif", OutcomeKind::TooLarge,
         "too large: "},
        {"a WebP file wider than 16383 pixels", &wide, folder / "wide.webp", OutcomeKind::CannotEncode,
         "cannot encode: "},
        {"a name without an encoder", &wide, folder / "wide.xyz", OutcomeKind::NotSupported,
         "no encoder for "},
        {"a folder that is not there", &wide, folder / "missing" / "wide.png", OutcomeKind::System,
         "cannot write: no such folder"},
        {"nothing loaded", &empty, folder / "empty.png", OutcomeKind::NothingLoaded, "nothing loaded yet"},
    };
    for (const auto& c : cases) {
        const FileResult result = SaveImageFile(*c.picture, c.path);
        EXPECT_EQ(result.kind, c.kind) << c.shows << ": " << result.reason;
        EXPECT_EQ(result.code, kEFail) << c.shows;
        // rfind with position 0 can match only at the start, so this tests for a prefix; the rest
        // of the reason is left open.
        EXPECT_EQ(result.reason.rfind(c.reasonStart, 0), 0U) << c.shows << ": " << result.reason;
        EXPECT_TRUE(folder.FileNames().empty()) << c.shows;
    }
}

// Uses a picture on which Create was not called, not the fixture's loaded one, and checks the
// whole message: the path, then the reason.
TEST_F(Save, BeforeAnyLoadWritesNothing) {
    const WorkingImage empty;
    const FileResult result = SaveImageFile(empty, folder_ / "2.png");
    EXPECT_EQ(result.code, kEFail);
    EXPECT_EQ(result.Message(), "Cannot save " + (folder_ / "2.png").string() + ": nothing loaded yet");
    EXPECT_TRUE(folder_.FileNames().empty());
}

TEST_F(Save, ReplacesAnOlderFileCompletely) {
    PutOldFile(folder_ / "2.png");
    const FileResult result = SaveImageFile(picture_, folder_ / "2.png");
    ASSERT_TRUE(result.Ok()) << result.Message();
    WorkingImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, folder_ / "2.png").Ok());
    EXPECT_EQ(FirstDifference(picture_, loaded), "");
    EXPECT_EQ(folder_.FileNames(), std::vector<std::string>{"2.png"});  // no temporary file left
}

TEST_F(Save, IntoAFolderThatCannotBeReached) {
    // A path whose folder is a regular file, or is missing, fails for every user, root included.
    WriteFile(folder_ / "notes.txt", Bytes{'x'});
    // notes.txt stands where a folder should be in the path, which the system reports differently
    // from a missing name.
    const FileResult notAFolder = SaveImageFile(picture_, folder_ / "notes.txt" / "2.png");
    EXPECT_EQ(notAFolder.code, kEFail);
    EXPECT_EQ(notAFolder.reason, "cannot write: not a directory");
    const FileResult missing = SaveImageFile(picture_, folder_ / "missing" / "2.png");
    EXPECT_EQ(missing.code, kEFail);
    EXPECT_EQ(missing.reason, "cannot write: no such folder");
    EXPECT_EQ(folder_.FileNames(), std::vector<std::string>{"notes.txt"});
}

TEST_F(Save, IntoAReadOnlyFolderLeavesTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop root; the full-disk case below covers a failing write";
    }
    const std::filesystem::path sub = folder_ / "read-only";
    std::filesystem::create_directory(sub);
    PutOldFile(sub / "2.png");
    // Read and execute without write: the old file can still be opened and compared, but no entry
    // can be added, renamed or removed. The old file therefore has to be put there before this
    // call.
    std::filesystem::permissions(sub,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const FileResult result = SaveImageFile(picture_, sub / "2.png");
    EXPECT_EQ(result.reason, "cannot write: permission denied");
    EXPECT_EQ(ReadFile(sub / "2.png"), old_);
}

TEST_F(Save, WriteFailingHalfwayLeavesTheOldFile) {
    // The file-size limit makes the writes fail part way through, as a full disk does, for root as well.
    PutOldFile(folder_ / "2.png");
    WorkingImage noisy;
    ASSERT_TRUE(noisy.Create(300, 300, 24));
    std::uint32_t state = 12345;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 900; ++x) {
            // Noise hardly compresses, so the file comes near the 270000 bytes of the pixels (300
            // rows of 900) and far past the limit of 20000. The top byte of the state is used
            // because the low bits of such a generator repeat after a short period.
            state = state * 1103515245U + 12345U;
            noisy.Row(y)[x] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    // Crossing the file-size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write returns the error EFBIG instead, and Save can report it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered; a process without privileges could not raise the hard limit
    // again afterwards.
    small.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so it is put back right after the save, before the
    // checks and whatever the test run writes next. The limit goes first and the handler second,
    // so that no write meets the small limit with the default action in place.
    const FileResult result = SaveImageFile(noisy, folder_ / "2.png");
    ::setrlimit(RLIMIT_FSIZE, &previous);
    (void)std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result.code, kEFail);
    EXPECT_EQ(result.reason, "cannot write: file too large");
    EXPECT_EQ(ReadFile(folder_ / "2.png"), old_);
    EXPECT_EQ(folder_.FileNames(), std::vector<std::string>{"2.png"});  // the temporary file is gone
}

// The target name is taken by an empty folder, which must neither be replaced nor gain a temporary
// file beside it.
TEST_F(Save, OntoAFolderLeavesIt) {
    std::filesystem::create_directory(folder_ / "2.png");
    const FileResult result = SaveImageFile(picture_, folder_ / "2.png");
    EXPECT_EQ(result.code, kEFail);
    EXPECT_EQ(result.reason, "cannot write: not a regular file");
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "2.png"));
    EXPECT_EQ(folder_.FileNames(), std::vector<std::string>{"2.png"});
}

TEST_F(Save, KeepsTheModeOfTheFileItReplacesAndWritesThroughALink) {
    std::filesystem::create_directory(folder_ / "real");
    PutOldFile(folder_ / "real" / "kept.png");
    // Mode 0600 differs from the 0644 that a new file gets under the common umask of 022, so a
    // save that forgot to carry the mode over would show.
    const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    std::filesystem::permissions(folder_ / "real" / "kept.png", mode);
    // A relative link target is resolved from the folder that holds the link, not from the current
    // folder.
    std::filesystem::create_symlink("real/kept.png", folder_ / "2.png");
    const FileResult result = SaveImageFile(picture_, folder_ / "2.png");
    ASSERT_TRUE(result.Ok()) << result.Message();
    // is_symlink looks at the link itself. A save that renamed its new file over 2.png would turn
    // the link into a regular file and leave kept.png old.
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "2.png"));
    EXPECT_EQ(std::filesystem::status(folder_ / "real" / "kept.png").permissions(), mode);
    WorkingImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, folder_ / "real" / "kept.png").Ok());
    EXPECT_EQ(FirstDifference(picture_, loaded), "");
    EXPECT_EQ(folder_.FileNames(), (std::vector<std::string>{"2.png", "real"}));
}

TEST(WorkingImageFiles, SaveRefusesAReadOnly2PngForRootToo) {
    TemporaryFolder folder;
    // Declared after the temporary folder, so it is destroyed before it. The relative names below
    // depend on this change of folder.
    const CurrentFolder inside(folder.Path());
    WriteFile("1.png", ReadFile(kSuite / "basn2c08.png"));
    ASSERT_TRUE(LoadWorkingImage().Ok());
    WriteFile("2.png", Bytes{'o', 'l', 'd'});
    // Mode 0444 is set on the file while its folder stays writable. Replacing the file by a rename
    // would be allowed there, so the refusal has to come from the file's own mode.
    std::filesystem::permissions("2.png", std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
    const std::string in = " in " + std::filesystem::current_path().string();  // the folder the name is in
    EXPECT_EQ(SaveWorkingImage().Message(), "Cannot save 2.png" + in + ": cannot write: permission denied");
    EXPECT_EQ(ReadFile("2.png"), (Bytes{'o', 'l', 'd'}));
    // The picture is shared by the whole process; emptying it keeps this one from reaching later
    // tests.
    TheWorkingImage().Destroy();
}

TEST(WorkingImageFiles, LoadAndSaveUseTheFixedNamesInTheCurrentFolder) {
    TemporaryFolder folder;
    const CurrentFolder inside(folder.Path());
    // An earlier test may have left a picture in the shared image, and the first check below needs
    // it to be empty.
    TheWorkingImage().Destroy();
    const std::string in = " in " + std::filesystem::current_path().string();  // the folder the names are in

    EXPECT_EQ(SaveWorkingImage().Message(), "Cannot save 2.png" + in + ": nothing loaded yet");
    EXPECT_EQ(LoadWorkingImage().Message(), "Cannot open 1.png" + in + ": no such file");

    // A 4-bit picture with a palette: the depth of 4 identifies it here and again after the failed
    // load below.
    WriteFile("1.png", ReadFile(kSuite / "basn3p04.png"));
    ASSERT_TRUE(LoadWorkingImage().Ok());
    EXPECT_EQ(TheWorkingImage().Depth(), 4);
    ASSERT_TRUE(SaveWorkingImage().Ok());

    WorkingImage saved;
    ASSERT_TRUE(LoadImageFile(saved, "2.png").Ok());
    EXPECT_EQ(FirstDifference(TheWorkingImage(), saved), "");

    // A failed load keeps the picture: the window still shows and saves it.
    WriteFile("1.png", Bytes{'n', 'o'});
    EXPECT_EQ(LoadWorkingImage().Message(),
              "Cannot open 1.png" + in +
                  ": not a picture file this program reads (PNG, JPEG, TIFF, BMP, GIF or WebP)");
    // The depth is still that of the first load, so a load that clears the shared picture before
    // it knows the new file is readable would fail here.
    EXPECT_EQ(TheWorkingImage().Depth(), 4);
    TheWorkingImage().Destroy();
}

}  // namespace
}  // namespace bowmeter
