// Small helpers whose POSIX and Windows forms differ.
#pragma once

namespace sonomark::test {

long processId();

}  // namespace sonomark::test
