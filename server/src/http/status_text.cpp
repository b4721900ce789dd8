/*
 * Two lookups from an HTTP status code to text: `default_detail` gives the `detail` of errors the
 * server words itself, and `reason_phrase` gives the phrase for the status line. Both return
 * string literals, so the pointers stay valid for the life of the program and need no freeing.
 */
#include "http/status_text.h"

namespace keelory::server {

const char* default_detail(int status) {
  switch (status) {
    case 400:
      return "Bad request";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 408:
      return "The request took too long to arrive";
    case 413:
      return "The request body is too large";
    case 414:
      return "The request address is too long";
    case 415:
      return "Unsupported media type";
    case 431:
      return "The request headers are too large";
    case 501:
      return "Unsupported transfer encoding";
    case 503:
      return "The server is busy";
    case 505:
      return "Unsupported HTTP version";
    default:
      // Unlisted codes fall back by class: any code from 500 up is "Internal server error" and any
      // other, such as 403 or 422, is "Request failed".
      return status >= 500 ? "Internal server error" : "Request failed";
  }
}

const char* reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 507:
      return "Insufficient Storage";
    default:
      // An unlisted code such as 418 still gets a well-formed status line, as "HTTP/1.1 418
      // Status".
      return "Status";
  }
}

}  // namespace keelory::server
