#pragma once
// The platform whose release assets the installers take.
namespace quillora {

enum class ReleasePlatform { Windows, Linux };

constexpr ReleasePlatform this_release_platform() {
#ifdef _WIN32
  return ReleasePlatform::Windows;
#else
  return ReleasePlatform::Linux;
#endif
}

}  // namespace quillora
