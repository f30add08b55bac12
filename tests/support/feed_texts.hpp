/*
 * Supplies feed messages as JSON text: fixed samples, and two helpers that join strings without
 * escaping them, the rows of one going into the message of the other.
 */
#pragma once

#include <string>

namespace tapewatch::test {

// The feed's own example messages, one per kind.
inline const std::string kSnapshotExample =
    R"({"type":"snapshot","symbols":[{"sym":"ABCD","name":"Abcd Holdings","last":12.34,"chg":5.6,"vol":1234567,"rvol":3.2,"float":25000000,"gap":4.1,"hod":12.5,"hodc":3,"dvol":15234567.8,"mcap":310000000.0,"sector":"Technology","tc":4567,"vpm":23456},{"sym":"WXYZ","last":3.05,"chg":null,"vol":880000,"hod":3.2,"hodc":0,"dvol":2684000,"tc":1200,"vpm":5100}]})";
// Carries ABCD alone, with `last` up from 12.34 to 12.61 and `hodc` from 3 to 4; WXYZ is left out.
inline const std::string kUpdateExample =
    R"({"type":"update","symbols":[{"sym":"ABCD","name":"Abcd Holdings","last":12.61,"chg":7.9,"vol":1301200,"rvol":3.4,"float":25000000,"gap":4.1,"hod":12.7,"hodc":4,"dvol":16100000.0,"mcap":316000000.0,"sector":"Technology","tc":4810,"vpm":24100}]})";
// The numbers agree: (8.4 - 7.0) / 7.0 gives the 20.0 of `chg`.
inline const std::string kAfterHoursExample =
    R"({"type":"afterhours","symbols":[{"sym":"MNOP","name":"Mnop Labs","last":8.4,"prev":7.0,"chg":20.0,"vol":410000,"dvol":3444000.0}]})";
inline const std::string kPingExample = R"({"type":"ping"})";

// A row with only the required fields; `extra` is spliced in after "sym".
inline std::string minimal_row(const std::string& sym, const std::string& extra = "") {
  // `extra` must bring its own leading comma, as in ,"chg":null, because the text after it starts
  // with one.
  return R"({"sym":")" + sym + "\"" + extra +
         R"(,"last":1.5,"vol":100,"hod":2,"hodc":1,"dvol":150,"tc":7,"vpm":3})";
}

// The caller puts commas between several rows; empty `rows` gives an empty array.
inline std::string message(const std::string& type, const std::string& rows) {
  return R"({"type":")" + type + R"(","symbols":[)" + rows + "]}";
}

}  // namespace tapewatch::test
