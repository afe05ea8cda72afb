#pragma once
// Downloads of the tool manager: the HTTP client, the registry of running downloads,
// streamed downloads with progress and digest check, archive unpacking, and the
// addresses of every outside service.
#include "download/download_file.h"
#include "download/endpoints.h"
#include "download/get_text.h"
#include "download/http_client.h"
#include "download/progress.h"
#include "download/registration.h"
#include "download/sha256.h"
#include "download/unpack.h"
