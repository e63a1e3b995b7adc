// psd-tools, when installed, reads the shape blocks we write (the vector mask path, the fill content,
// the stroke style and the origination data), and we read what it writes back.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "io/psd/vector_blocks.hpp"
#include "io/psd/vector_paths.hpp"

namespace qv::io::psd_mappings_oracle_test {
namespace {

namespace fs = std::filesystem;

// The Python half of the test. It takes the directory as its argument, parses the four block files
// there, prints a line for each, and then writes each parsed block back as name.out for the C++
// half to read. Path coordinates are fractions of the canvas, so multiplying by 1000 gives pixels
// of the 1000 x 1000 canvas used below. The print formats must stay in step with the expected text
// at the end of the test.
constexpr const char* kScript = R"(
import sys
from psd_tools.psd.vector import VectorMaskSetting, VectorStrokeContentSetting, Subpath
from psd_tools.psd.descriptor import DescriptorBlock, DescriptorBlock2
def data(name): return open(sys.argv[1] + '/' + name, 'rb').read()
v = VectorMaskSetting.frombytes(data('vmsk'))
print('vmsk', v.flags, [(sp.operation, [tuple(round(c * 1000, 3) for c in k.anchor) for k in sp]) for sp in v.path if isinstance(sp, Subpath)])
c = VectorStrokeContentSetting.frombytes(data('vscg'))
print('vscg', c.key.decode(), c.version, c.get(b'Angl').value, c.get(b'Type').enum.decode())
s = DescriptorBlock.frombytes(data('vstk'))
print('vstk', s.classID.decode(), s.get(b'strokeEnabled'), s.get(b'fillEnabled'), s.get(b'strokeStyleLineWidth').value,
      s.get(b'strokeStyleLineCapType').enum.decode(), [d.value for d in s.get(b'strokeStyleLineDashSet')],
      s.get(b'strokeStyleContent').classID.decode())
o = DescriptorBlock2.frombytes(data('vogk'))
org = o.get(b'keyDescriptorList')[0]
box = org.get(b'keyOriginShapeBBox')
print('vogk', o.version, org.get(b'keyOriginType'), org.get(b'keyOriginRRectRadii').get(b'topLeft').value,
      [box.get(k).value for k in (b'Top ', b'Left', b'Btom', b'Rght')])
for name, block in (('vmsk', v), ('vscg', c), ('vstk', s), ('vogk', o)):
    open(sys.argv[1] + '/' + name + '.out', 'wb').write(block.tobytes())
)";

// Binary mode keeps the bytes as they are, without newline translation.
void spill(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(PsdMappingsOracle, PsdToolsReadsOurShapeBlocks) {
  const fs::path python = "/usr/bin/python3";
  // Finding the interpreter is not enough: the import is tried as well, and a nonzero status skips
  // the test.
  if (!fs::exists(python) || std::system("/usr/bin/python3 -c 'import psd_tools' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-psd-tools is not installed";
  // The process id keeps test processes that run at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / fmt::format("qv_psd_mappings_oracle_{}", getpid());
  fs::create_directories(dir);

  vector::Path path;
  // A closed triangle and an open single point, with different operations, so that closing, order
  // and operation all show up in what is read back.
  path.subpaths.push_back({true,
                           {{{100, 200}, {100, 200}, {100, 200}, false},
                            {{500, 200}, {500, 200}, {500, 200}, true},
                            {{500, 750}, {500, 750}, {500, 750}, false}},
                           vector::SubpathOp::Combine});
  path.subpaths.push_back({false, {{{250, 125}, {250, 125}, {250, 125}, false}}, vector::SubpathOp::Exclude});
  vector::Fill::Gradient gradient;
  gradient.stops = {{0, {raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}}, {1, {raster::ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  gradient.angle = 30;
  gradient.style = vector::GradientStyle::Radial;
  // The values differ from one another so that swapped fields would show. The gradient serves both
  // as the fill and as the stroke's paint.
  vector::ShapeStroke stroke;
  stroke.width = 6;
  stroke.cap = vector::LineCap::Square;
  stroke.dashes = {4, 2};
  stroke.paint = vector::Fill{gradient};
  spill(dir / "vmsk", write_path_block(path, 2, 1000, 1000));
  spill(dir / "vscg", write_vector_fill(vector::Fill{gradient}));
  spill(dir / "vstk", write_stroke_style(stroke, false, 72));
  spill(dir / "vogk", *write_live_shape(vector::LiveShape{vector::LiveShape::Rect{{10, 20, 30, 40}, {5, 0, 0, 0}}}, 72));
  // The length stops before the terminating NUL, which would otherwise end up in the Python
  // source.
  spill(dir / "dump.py", std::vector<uint8_t>(kScript, kScript + std::char_traits<char>::length(kScript)));

  std::string out;
  // Standard error is merged into the output, so a Python traceback lands in out as well.
  if (FILE* p = popen(fmt::format("{} {} {} 2>&1", python.string(), (dir / "dump.py").string(), dir.string()).c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  // What psd-tools writes back reads as what we wrote.
  const auto back = [&dir](const char* name) {
    // If the script did not write the file, the stream yields no bytes and the result is an empty
    // vector.
    std::ifstream in(dir / fmt::format("{}.out", name), std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
  };
  const auto mask = read_path_block(back("vmsk"), 1000, 1000);
  ASSERT_TRUE(mask);
  // Path coordinates are stored in fixed point, where a fraction such as 100 / 1000 is not exact.
  // The expected path therefore goes through our own writer and reader too, instead of being
  // compared with the original.
  EXPECT_EQ(mask->path, read_path_block(write_path_block(path, 2, 1000, 1000), 1000, 1000)->path);
  EXPECT_EQ(mask->flags, 2u);
  EXPECT_EQ(read_vector_fill(back("vscg")), vector::Fill{gradient});
  const auto style = read_stroke_style(back("vstk"), 72);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->stroke, stroke);
  EXPECT_FALSE(style->fill_enabled);
  EXPECT_EQ(read_live_shape(back("vogk")), (vector::LiveShape{vector::LiveShape::Rect{{10, 20, 30, 40}, {5, 0, 0, 0}}}));
  // The output is already in memory, so the files can go before it is compared.
  fs::remove_all(dir);
  // Points are printed vertical coordinate first, so (100, 200) shows as (200.0, 100.0). The
  // operations come out as 1 for Combine and 0 for Exclude. The box is top, left, bottom, right:
  // the rectangle at 10, 20 of size 30 x 40 gives 20, 10, 20 + 40 = 60 and 10 + 30 = 40.
  EXPECT_EQ(out,
            "vmsk 2 [(1, [(200.0, 100.0), (200.0, 500.0), (750.0, 500.0)]), (0, [(125.0, 250.0)])]\n"
            "vscg GdFl 16 30.0 Rdl \n"
            "vstk strokeStyle True False 6.0 strokeStyleSquareCap [4.0, 2.0] gradientLayer\n"
            "vogk 1 2 5.0 [20.0, 10.0, 60.0, 40.0]\n");
}

}  // namespace
}  // namespace qv::io::psd_mappings_oracle_test
