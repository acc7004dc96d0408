// Adds attributes to one group of an IPP response (the printer's, or a job's), each only when
// the request asks for it.
#pragma once

#include <cups/ipp.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "network/ipp_printer.h"

namespace ipp {

class Adder {
 public:
  Adder(ipp_t* response, ipp_tag_t group, const Requested& wanted)
      : response_(response), group_(group), wanted_(wanted) {}
  // With `kept`, string values are not copied: each must stay as it is until the response has
  // been written.
  Adder(ipp_t* response, ipp_tag_t group, const Requested& wanted, bool kept)
      : response_(response), group_(group), wanted_(wanted), kept_(kept) {}

  // `job_template` tells the attribute's group for requested-attributes.
  bool Wants(const char* name, bool job_template = false) const {
    return wanted_.Wants(name, job_template);
  }
  void String(const char* name, ipp_tag_t tag, const char* value, bool job_template = false) {
    if (Wants(name, job_template)) {
      ippAddString(response_, group_, kept_ ? IPP_CONST_TAG(tag) : tag, name, nullptr, value);
    }
  }
  void String(const char* name, ipp_tag_t tag, const std::string& value,
              bool job_template = false) {
    String(name, tag, value.c_str(), job_template);
  }
  void Strings(const char* name, ipp_tag_t tag, const std::vector<const char*>& values,
               bool job_template = false) {
    if (Wants(name, job_template)) {
      ippAddStrings(response_, group_, tag, name, static_cast<int>(values.size()), nullptr,
                    values.data());
    }
  }
  // An integer or enum, held to 0 to 2^31 - 1 as IPP's integers are.
  void Integer(const char* name, ipp_tag_t tag, std::int64_t value, bool job_template = false) {
    if (Wants(name, job_template)) ippAddInteger(response_, group_, tag, name, Clamped(value));
  }
  void Integers(const char* name, ipp_tag_t tag, const std::vector<int>& values,
                bool job_template = false) {
    if (Wants(name, job_template)) {
      ippAddIntegers(response_, group_, tag, name, static_cast<int>(values.size()), values.data());
    }
  }
  void Boolean(const char* name, bool value, bool job_template = false) {
    if (Wants(name, job_template)) ippAddBoolean(response_, group_, name, static_cast<char>(value));
  }
  void Range(const char* name, int lower, int upper, bool job_template = false) {
    if (Wants(name, job_template)) ippAddRange(response_, group_, name, lower, upper);
  }
  void Resolution(const char* name, int dpi, bool job_template = false) {
    if (Wants(name, job_template)) {
      ippAddResolution(response_, group_, name, IPP_RES_PER_INCH, dpi, dpi);
    }
  }
  void Resolutions(const char* name, const std::vector<int>& dpis) {
    if (!Wants(name) || dpis.empty()) return;
    ipp_attribute_t* attribute =
        ippAddResolution(response_, group_, name, IPP_RES_PER_INCH, dpis[0], dpis[0]);
    for (std::size_t i = 1; i < dpis.size(); ++i) {
      ippSetResolution(response_, &attribute, static_cast<int>(i), IPP_RES_PER_INCH, dpis[i],
                       dpis[i]);
    }
  }
  void Collection(const char* name, ipp_t* value, bool job_template = false) {
    if (Wants(name, job_template)) ippAddCollection(response_, group_, name, value);
  }
  void Octets(const char* name, const std::vector<std::string>& values) {
    if (!Wants(name) || values.empty()) return;
    ipp_attribute_t* attribute = ippAddOctetString(response_, group_, name, values[0].data(),
                                                   static_cast<int>(values[0].size()));
    for (std::size_t i = 1; i < values.size(); ++i) {
      ippSetOctetString(response_, &attribute, static_cast<int>(i), values[i].data(),
                        static_cast<int>(values[i].size()));
    }
  }
  void Unknown(const char* name) {
    if (Wants(name)) ippAddOutOfBand(response_, group_, IPP_TAG_UNKNOWN, name);
  }
  // The time `when` in seconds since 1970, or no value when it is not known.
  void Time(const char* name, std::optional<std::time_t> when) {
    if (!Wants(name)) return;
    if (when) {
      ippAddInteger(response_, group_, IPP_TAG_INTEGER, name, Clamped(*when));
    } else {
      ippAddOutOfBand(response_, group_, IPP_TAG_NOVALUE, name);
    }
  }
  // The time `when` as a dateTime, or no value when it is not known.
  void Date(const char* name, std::optional<std::time_t> when) {
    if (!Wants(name)) return;
    if (when) {
      ippAddDate(response_, group_, name, ippTimeToDate(*when));
    } else {
      ippAddOutOfBand(response_, group_, IPP_TAG_NOVALUE, name);
    }
  }

 private:
  static int Clamped(std::int64_t value) {
    if (value > 2147483647) return 2147483647;
    if (value < 0) return 0;
    return static_cast<int>(value);
  }

  ipp_t* response_;
  ipp_tag_t group_;
  const Requested& wanted_;
  bool kept_ = false;
};

}  // namespace ipp
