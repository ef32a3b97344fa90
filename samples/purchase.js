// A purchase from a script host: the control created by its ProgID, one synchronous
// ProcessTransaction, the response document printed with its verdict. Run it with cscript:
//
//   cscript //nologo purchase.js [SERVER [PORT]]
//
// SERVER is the payment server's dotted IPv4 address (default 127.0.0.1) and PORT its port
// (default 9000); the request carries them as its IpAddress and IpPort. The control must be
// registered (regsvr32 QUILLET.OCX) and the machine's SharedPassphrase set (QuilletConfig).
//
// A purchase is approved only when VornReturnCode is 000000 AND CmdStatus is Approved: a
// server that declines answers 000000 too, and its CmdStatus says so. Exit codes:
//   0  approved
//   1  declined: the server answered, and not with an approval
//   2  error: the control's own code (003xxx, ResponseOrigin Client); nothing was charged
//   3  outcome unknown: the request may have reached the server and no answer came (003007
//      Socket Connection Lost., 003010 Timeout Waiting for Server Response!), 999999 Unknown
//      Error, an answer without CmdResponse, or the call itself failed. Ask the server (an inquiry) before
//      sending it again, or reverse it.
//   4  the control cannot be created (not registered, or not for this script host's width)

var APPROVED = 0, DECLINED = 1, ERROR = 2, UNKNOWN = 3, NOT_CREATED = 4;

var args = WScript.Arguments;
var server = args.length > 0 ? args(0) : "127.0.0.1";
var port = args.length > 1 ? args(1) : "9000";

// The text of the first <name> element of a response document, or "".
function field(doc, name) {
  var match = new RegExp("<" + name + ">([^<]*)</" + name + ">").exec(doc);
  return match ? match[1] : "";
}

// An automation error as "0x80040154 Class not registered".
function describe(e) {
  return "0x" + (e.number >>> 0).toString(16).toUpperCase() + " " + e.description;
}

// The text inside the response's first CmdResponse element, where the control and the server put
// the outcome, or null when there is none.
function cmdResponse(doc) {
  var match = /<CmdResponse(?:\s[^>]*)?>([\s\S]*?)<\/CmdResponse>/.exec(doc);
  return match ? match[1] : null;
}

// The verdict on a response document, and the line that says it. Only the CmdResponse element
// counts: the same names elsewhere in an answer say nothing of its outcome.
function judge(answer) {
  var response = cmdResponse(answer);
  if (response === null) {
    return [UNKNOWN, "outcome unknown (no CmdResponse in the answer): check with the server " +
            "before sending it again, or reverse it"];
  }
  var code = field(response, "VornReturnCode");
  var status = field(response, "CmdStatus");
  var text = field(response, "TextResponse");
  if (code == "000000" && status == "Approved") return [APPROVED, "approved: " + text];
  if (code == "" || code == "003007" || code == "003010" || code == "999999") {
    return [UNKNOWN, "outcome unknown (" + (code ? code + " " + text : "no readable answer") +
            "): check with the server before sending it again, or reverse it"];
  }
  if (field(response, "ResponseOrigin") == "Client") return [ERROR, "error " + code + ": " + text];
  return [DECLINED, "declined: " + status + " " + code + " " + text];
}

var request =
    "<TStream>" +
    "<Transaction>" +
    "<IpAddress>" + server + "</IpAddress>" +
    "<IpPort>" + port + "</IpPort>" +
    "<MerchantID>700000</MerchantID>" +
    "<TranType>Purchase</TranType>" +
    "<Amount>12.50</Amount>" +
    "<InvoiceNo>10002</InvoiceNo>" +
    "</Transaction>" +
    "</TStream>";

var control;
try {
  control = new ActiveXObject("QUILLET.QuilletCtrl.");
} catch (e) {
  WScript.Echo("the control cannot be created: " + describe(e));
  WScript.Echo("register it (in the source tree: ./quillet register; elsewhere: regsvr32 " +
               "QUILLET.OCX); a 32-bit cscript needs the 32-bit QUILLET.OCX registered, a " +
               "64-bit cscript the 64-bit one");
  WScript.Quit(NOT_CREATED);
}

// ProcessControl 1: synchronous, without the processing dialog (a script host has no window to
// own it). The last two arguments are the password the server checks and the trace text that
// comes back in the response's UserTraceData.
var response;
try {
  response = control.ProcessTransaction(request, 1, "demo password", "script lane");
} catch (e) {
  WScript.Echo("outcome unknown: ProcessTransaction failed: " + describe(e) +
               ": check with the server before sending it again, or reverse it");
  WScript.Quit(UNKNOWN);
}
WScript.Echo(response);

var verdict = judge(response);
WScript.Echo(verdict[1]);
WScript.Quit(verdict[0]);
