#pragma once
// The part of ONNX Runtime's C interface that the OCR engine calls, declared here because no
// package we can install ships the header. The runtime is loaded with dlopen and never linked.
//
// `OrtApi` is a table of function pointers whose order is fixed by the runtime: entries are only
// ever appended, and the table GetApi(v) answers holds at least every entry of version v. We
// declare its prefix up to the last entry we call: a typed pointer at each slot we use, untyped
// placeholders between, and a static_assert on every typed slot's offset. Nothing past the last
// declared slot is ever read.
#include <cstddef>
#include <cstdint>

namespace quillora::ort {

// Opaque handles owned by the runtime.
struct OrtEnv;
struct OrtStatus;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtAllocator;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;

enum OrtLoggingLevel : int {
  ORT_LOGGING_LEVEL_VERBOSE = 0,
  ORT_LOGGING_LEVEL_INFO = 1,
  ORT_LOGGING_LEVEL_WARNING = 2,
  ORT_LOGGING_LEVEL_ERROR = 3,
  ORT_LOGGING_LEVEL_FATAL = 4,
};

enum ONNXTensorElementDataType : int {
  ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED = 0,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1,
};

enum OrtAllocatorType : int {
  OrtInvalidAllocator = -1,
  OrtDeviceAllocator = 0,
  OrtArenaAllocator = 1,
};

enum OrtMemType : int {
  OrtMemTypeCPUInput = -2,
  OrtMemTypeCPUOutput = -1,
  OrtMemTypeDefault = 0,
};

// The lowest table version that holds every entry below (AddSessionConfigEntry came with 5).
inline constexpr std::uint32_t kApiVersion = 5;

struct OrtApi {
  void* slots_0_1[2];
  const char* (*GetErrorMessage)(const OrtStatus* status);  // 2
  OrtStatus* (*CreateEnv)(OrtLoggingLevel level, const char* log_id, OrtEnv** out);  // 3
  void* slots_4_6[3];
  OrtStatus* (*CreateSession)(const OrtEnv* env, const char* model_path, const OrtSessionOptions* options,
                              OrtSession** out);  // 7
  void* slot_8[1];
  OrtStatus* (*Run)(OrtSession* session, const OrtRunOptions* run_options, const char* const* input_names,
                    const OrtValue* const* inputs, std::size_t input_count, const char* const* output_names,
                    std::size_t output_count, OrtValue** outputs);  // 9
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);  // 10
  void* slots_11_23[13];
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions* options, int threads);  // 24
  void* slots_25_33[9];
  OrtStatus* (*SessionGetOutputTypeInfo)(const OrtSession* session, std::size_t index, OrtTypeInfo** out);  // 34
  void* slot_35[1];
  OrtStatus* (*SessionGetInputName)(const OrtSession* session, std::size_t index, OrtAllocator* allocator,
                                    char** out);  // 36
  OrtStatus* (*SessionGetOutputName)(const OrtSession* session, std::size_t index, OrtAllocator* allocator,
                                     char** out);  // 37
  void* slots_38_48[11];
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data, std::size_t data_bytes,
                                               const std::int64_t* shape, std::size_t shape_length,
                                               ONNXTensorElementDataType type, OrtValue** out);  // 49
  void* slot_50[1];
  OrtStatus* (*GetTensorMutableData)(OrtValue* value, void** out);  // 51
  void* slots_52_54[3];
  OrtStatus* (*CastTypeInfoToTensorInfo)(const OrtTypeInfo* type_info,
                                         const OrtTensorTypeAndShapeInfo** out);  // 55
  void* slots_56_60[5];
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo* info, std::size_t* out);  // 61
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo* info, std::int64_t* values,
                              std::size_t count);  // 62
  void* slots_63_64[2];
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue* value, OrtTensorTypeAndShapeInfo** out);  // 65
  void* slots_66_68[3];
  OrtStatus* (*CreateCpuMemoryInfo)(OrtAllocatorType type, OrtMemType mem_type, OrtMemoryInfo** out);  // 69
  void* slots_70_75[6];
  OrtStatus* (*AllocatorFree)(OrtAllocator* allocator, void* pointer);  // 76
  void* slot_77[1];
  OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);  // 78
  void* slots_79_91[13];
  void (*ReleaseEnv)(OrtEnv*);                                    // 92
  void (*ReleaseStatus)(OrtStatus*);                              // 93
  void (*ReleaseMemoryInfo)(OrtMemoryInfo*);                      // 94
  void (*ReleaseSession)(OrtSession*);                            // 95
  void (*ReleaseValue)(OrtValue*);                                // 96
  void* slot_97[1];
  void (*ReleaseTypeInfo)(OrtTypeInfo*);                          // 98
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);  // 99
  void (*ReleaseSessionOptions)(OrtSessionOptions*);              // 100
  void* slots_101_124[24];
  OrtStatus* (*GetAvailableProviders)(char*** out, int* count);   // 125
  OrtStatus* (*ReleaseAvailableProviders)(char** providers, int count);  // 126
  void* slots_127_129[3];
  OrtStatus* (*AddSessionConfigEntry)(OrtSessionOptions* options, const char* key, const char* value);  // 130
};

static_assert(sizeof(void (*)()) == sizeof(void*), "function pointers fill one table slot each");

#define QUILLORA_ORT_SLOT(name, slot) \
  static_assert(offsetof(OrtApi, name) == (slot) * sizeof(void*), #name " sits at slot " #slot)
QUILLORA_ORT_SLOT(GetErrorMessage, 2);
QUILLORA_ORT_SLOT(CreateEnv, 3);
QUILLORA_ORT_SLOT(CreateSession, 7);
QUILLORA_ORT_SLOT(Run, 9);
QUILLORA_ORT_SLOT(CreateSessionOptions, 10);
QUILLORA_ORT_SLOT(SetIntraOpNumThreads, 24);
QUILLORA_ORT_SLOT(SessionGetOutputTypeInfo, 34);
QUILLORA_ORT_SLOT(SessionGetInputName, 36);
QUILLORA_ORT_SLOT(SessionGetOutputName, 37);
QUILLORA_ORT_SLOT(CreateTensorWithDataAsOrtValue, 49);
QUILLORA_ORT_SLOT(GetTensorMutableData, 51);
QUILLORA_ORT_SLOT(CastTypeInfoToTensorInfo, 55);
QUILLORA_ORT_SLOT(GetDimensionsCount, 61);
QUILLORA_ORT_SLOT(GetDimensions, 62);
QUILLORA_ORT_SLOT(GetTensorTypeAndShape, 65);
QUILLORA_ORT_SLOT(CreateCpuMemoryInfo, 69);
QUILLORA_ORT_SLOT(AllocatorFree, 76);
QUILLORA_ORT_SLOT(GetAllocatorWithDefaultOptions, 78);
QUILLORA_ORT_SLOT(ReleaseEnv, 92);
QUILLORA_ORT_SLOT(ReleaseStatus, 93);
QUILLORA_ORT_SLOT(ReleaseMemoryInfo, 94);
QUILLORA_ORT_SLOT(ReleaseSession, 95);
QUILLORA_ORT_SLOT(ReleaseValue, 96);
QUILLORA_ORT_SLOT(ReleaseTypeInfo, 98);
QUILLORA_ORT_SLOT(ReleaseTensorTypeAndShapeInfo, 99);
QUILLORA_ORT_SLOT(ReleaseSessionOptions, 100);
QUILLORA_ORT_SLOT(GetAvailableProviders, 125);
QUILLORA_ORT_SLOT(ReleaseAvailableProviders, 126);
QUILLORA_ORT_SLOT(AddSessionConfigEntry, 130);
#undef QUILLORA_ORT_SLOT
static_assert(sizeof(OrtApi) == 131 * sizeof(void*), "the prefix ends at AddSessionConfigEntry");

struct OrtApiBase {
  const OrtApi* (*GetApi)(std::uint32_t version);  // null when the runtime is older than `version`
  const char* (*GetVersionString)();
};

// The one symbol looked up in the library.
inline constexpr const char* kGetApiBaseSymbol = "OrtGetApiBase";
using GetApiBaseFn = const OrtApiBase* (*)();

}  // namespace quillora::ort
