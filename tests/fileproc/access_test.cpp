// Who may read an output: an encrypted file grants what its source granted (mode and access ACL, never an inherited
// ACL or the mask taken for the group), a decrypted file what its encrypted file granted within the umask; user.*
// attributes go onto encrypted files only when asked, and come back from them.
#include "fileproctest.h"

#include "common/acltools.h"

using namespace fptest;

namespace {

// Sets the process umask for the life of the object.
class TUmask {
public:
    explicit TUmask(mode_t mask) : old_(umask(mask)) {}
    ~TUmask() { umask(old_); }

private:
    mode_t old_;
};

// A folder whose default ACL hands every new entry to nobody and nogroup: what an output inherits there must not
// stand.
std::string GenerousFolder(const std::string &path) {
    std::filesystem::create_directories(path);
    EXPECT_TRUE(vtest::SetAcl(path, "d:u:nobody:rwx,d:g:nogroup:rwx,d:o::rwx")) << path;
    return path + "/";
}

class FileprocAccess : public TEngineTest {};

} // namespace

TEST_F(FileprocAccess, OutputsGrantWhatTheirSourceGrantedWithinTheUmask) {
    const struct {
        const char *name;
        unsigned mode;     // of the source, before its ACL
        const char *acl;   // setfacl entries for the source, "" for none
        bool elsewhere;    // encrypted into and decrypted from folders whose default ACL grants more
        mode_t umask;      // while decrypting
        const char *vta;   // the encrypted file's ACL as getfacl shows it
        const char *plain; // the decrypted file's
    } cases[] = {
        {"a named reader and no group, in place", 0600, "g::-,u:nobody:r", false, 022,
         "user::rw-,user:nobody:r--,group::---,mask::r--,other::---",
         "user::rw-,user:nobody:r--,group::---,mask::r--,other::---"},
        {"a named reader and no group, elsewhere", 0600, "g::-,u:nobody:r", true, 022,
         "user::rw-,user:nobody:r--,group::---,mask::r--,other::---",
         "user::rw-,user:nobody:r--,group::---,mask::r--,other::---"},
        {"a mode alone, elsewhere", 0640, "", true, 022, "user::rw-,group::r--,other::---",
         "user::rw-,group::r--,other::---"},
        {"group writers cut by the umask", 0660, "g:nogroup:rw", false, 027,
         "user::rw-,group::rw-,group:nogroup:rw-,mask::rw-,other::---",
         "user::rw-,group::r--,group:nogroup:r--,mask::r--,other::---"},
        {"a wide mode cut by the umask, elsewhere", 0666, "", true, 077, "user::rw-,group::rw-,other::rw-",
         "user::rw-,group::---,other::---"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir t;
        const std::string source = t.Path() + "doc.txt";
        WriteFile(source, "the plain text");
        ASSERT_EQ(chmod(source.c_str(), c.mode), 0);
        if (*c.acl) {
            ASSERT_TRUE(vtest::SetAcl(source, c.acl));
        }
        const std::string vtaFolder = c.elsewhere ? GenerousFolder(t.Path() + "vta") : t.Path();
        const std::string plainFolder = c.elsewhere ? GenerousFolder(t.Path() + "plain") : "";

        TVTFileEncryptCtx e = EncryptCtx(source, c.elsewhere ? vtaFolder : "");
        ASSERT_EQ(EncryptFile(engine, e, {}), 0);
        EXPECT_EQ(vtest::AclOf(e.TargetFile), c.vta);

        TVTFileDecryptCtx d = DecryptCtx(e.TargetFile, plainFolder);
        {
            TUmask mask(c.umask);
            ASSERT_EQ(DecryptFile(engine, d, {}), 0);
        }
        EXPECT_EQ(vtest::AclOf(d.OutputFile), c.plain);
        EXPECT_EQ(ReadFile(d.OutputFile), "the plain text");
    }
}

TEST_F(FileprocAccess, UserAttributesGoOntoEncryptedFilesOnlyWhenAsked) {
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "asked" : "not asked");
        TTempDir t;
        const std::string source = t.Path() + "download.bin";
        WriteFile(source, "payload");
        ASSERT_TRUE(vtest::SetUserAttribute(source, "user.xdg.origin.url", "https://example.org/download.bin"));
        TVTFileEncryptCtx e = EncryptCtx(source);
        e.CopyUserAttributes = copy;
        ASSERT_EQ(EncryptFile(engine, e, {}), 0);
        const std::string expected = copy ? "user.xdg.origin.url=\"https://example.org/download.bin\"" : "";
        EXPECT_EQ(vtest::UserAttributesOf(e.TargetFile), expected);
        // Whatever the encrypted file carries comes back with the plain file, beside the attributes set on it since.
        ASSERT_TRUE(vtest::SetUserAttribute(e.TargetFile, "user.note", "kept"));
        TVTFileDecryptCtx d = DecryptCtx(e.TargetFile);
        ASSERT_EQ(DecryptFile(engine, d, {}), 0);
        EXPECT_EQ(vtest::UserAttributesOf(d.OutputFile), "user.note=\"kept\"" + (copy ? "," + expected : ""));
    }
}

// ramfs keeps neither ACLs nor extended attributes: there the mode must not hand the named reader's access to the
// whole group (the mode shows the mask), and a decrypted file coming from there grants no more.
TEST_F(FileprocAccess, WhereNoAclCanBeKeptTheModeIsTheStrictOne) {
    TTempDir t;
    vtest::TTmpfsMount ram(t.Path() + "ram", "", "ramfs");
    if (!ram.Mounted()) GTEST_SKIP() << ram.Problem();
    const std::string source = t.Path() + "doc.txt";
    WriteFile(source, "the plain text");
    ASSERT_EQ(chmod(source.c_str(), 0600), 0);
    ASSERT_TRUE(vtest::SetAcl(source, "g::-,u:nobody:r"));
    ASSERT_TRUE(vtest::SetUserAttribute(source, "user.origin", "here"));
    ASSERT_EQ(vtest::ModeOf(source), 0640u); // the mask stands in the group bits

    TVTFileEncryptCtx e = EncryptCtx(source, ram.Path());
    e.CopyUserAttributes = true;
    ASSERT_EQ(EncryptFile(engine, e, {}), 0);
    EXPECT_EQ(vtest::ModeOf(e.TargetFile), 0600u);

    ASSERT_EQ(chmod(e.TargetFile.c_str(), 0644), 0); // shared on purpose
    TVTFileDecryptCtx d = DecryptCtx(e.TargetFile, t.Path() + "out");
    std::filesystem::create_directory(t.Path() + "out");
    {
        TUmask mask(077);
        ASSERT_EQ(DecryptFile(engine, d, {}), 0);
    }
    EXPECT_EQ(vtest::AclOf(d.OutputFile), "user::rw-,group::---,other::---");
    EXPECT_EQ(ReadFile(d.OutputFile), "the plain text");
}
