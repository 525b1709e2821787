// libquirnaplex.so is the sum of its components; the JNI entry points live in them and are kept
// by whole-archive linking. This unit only gives the shared library a source of its own.
namespace qx {
int LibraryAnchor() { return 0; }
}  // namespace qx
