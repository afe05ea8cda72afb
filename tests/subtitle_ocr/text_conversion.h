#pragma once
// convert_subtitle_file for tests: the events go to a RecordingHost, and the OCR model folder is
// empty, with no digest known, so an image subtitle stops at "No SHA-256 digest is known for …"
// without any request.
#include "paths.h"
#include "subtitle_ocr.h"
#include "testsupport/app_folder.h"
#include "testsupport/recording_host.h"

namespace quillora::testing {

struct NoModelsConversion {
  RecordingHost host;
  TempAppFolder app;
  OcrConversion conversion{host, app.folders(), {"http://127.0.0.1:9/ocr-models", "", ""}, {}, std::nullopt};
};

// One for the whole test program, for tests of the text formats.
inline const OcrConversion& text_only_conversion() {
  static NoModelsConversion* shared = new NoModelsConversion;
  return shared->conversion;
}

}  // namespace quillora::testing
