// A host script's view of the control: created by ProgID alone (never sited or initialised),
// by each of the names a host may use, it sets both timeouts, cancels while idle and runs one
// request. Exit code 0 when all held.
var failures = [];
// The control's own ProgID, the versioned one and the version-independent one.
var progIds = ["QUILLET.QuilletCtrl.", "QUILLET.QuilletCtrl.1", "QUILLET.QuilletCtrl"];
var progId = "";

function expect(what, got, wanted) {
  if (got !== wanted) failures.push(progId + ": " + what + ": got " + got + ", wanted " + wanted);
}

function field(doc, name) {
  var match = new RegExp("<" + name + ">([^<]*)</" + name + ">").exec(doc);
  return match ? match[1] : "<missing>";
}

function run() {
  var ctl = new ActiveXObject(progId);
  var connect = [[4, 10], [5, 5], [60, 60], [61, 10]];
  for (var i = 0; i < connect.length; i++) {
    expect("SetConnectTimeout(" + connect[i][0] + ")", ctl.SetConnectTimeout(connect[i][0]), connect[i][1]);
  }
  var response = [[59, 300], [3900, 3900], [3901, 300]];
  for (var j = 0; j < response.length; j++) {
    expect("SetResponseTimeout(" + response[j][0] + ")", ctl.SetResponseTimeout(response[j][0]), response[j][1]);
  }

  // An idle cancel leaves the control idle: a setter still takes its value. Whether it raised
  // the cancel flag a script cannot see, since every method lowers that flag as it starts; the
  // in-process tests read the flag itself.
  ctl.SetConnectTimeout(30);
  ctl.CancelRequest();
  expect("SetConnectTimeout(20) after an idle cancel (the control still idle)",
         ctl.SetConnectTimeout(20), 20);
  // A request that does not parse is answered before any server or setting is needed.
  var doc = ctl.ProcessTransaction("<TStream><Transaction>", 1, "secret", "T1");
  expect("ProcessTransaction code", field(doc, "VornReturnCode"), "003050");
  expect("ProcessTransaction trace", field(doc, "UserTraceData"), "T1");
}

var code = 0;
for (var p = 0; p < progIds.length; p++) {
  progId = progIds[p];
  try {
    run();
  } catch (e) {
    failures.push(progId + ": script error: " + (e.description || e.message || e));
  }
}
for (var k = 0; k < failures.length; k++) WScript.Echo(failures[k]);
if (failures.length) code = 1;
WScript.Quit(code);
