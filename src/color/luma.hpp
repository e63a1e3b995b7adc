// The luma every grey conversion of the colour module and above uses: the one in cms, under this
// module's name.
#pragma once

#include "cms/luma.hpp"

namespace qv::color {

using cms::luma;

}  // namespace qv::color
