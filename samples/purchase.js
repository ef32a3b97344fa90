// A purchase from a script host: the control created by its ProgID, one synchronous
// ProcessTransaction, the response document printed. Run it with cscript:
//
//   cscript //nologo purchase.js [SERVER [PORT]]
//
// SERVER is the payment server's dotted IPv4 address (default 127.0.0.1) and PORT its port
// (default 9000); the request carries them as its IpAddress and IpPort. The control must be
// registered (regsvr32 QUILLET.OCX) and the machine's SharedPassphrase set (QuilletConfig).
// Exit code 0 when the purchase was approved (VornReturnCode 000000), 1 otherwise.

var args = WScript.Arguments;
var server = args.length > 0 ? args(0) : "127.0.0.1";
var port = args.length > 1 ? args(1) : "9000";

// The text of the first <name> element of a response document, or "".
function field(doc, name) {
  var match = new RegExp("<" + name + ">([^<]*)</" + name + ">").exec(doc);
  return match ? match[1] : "";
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

var control = new ActiveXObject("QUILLET.QuilletCtrl.");
// ProcessControl 1: synchronous, without the processing dialog (a script host has no window to
// own it). The last two arguments are the password the server checks and the trace text that
// comes back in the response's UserTraceData.
var response = control.ProcessTransaction(request, 1, "demo password", "script lane");
WScript.Echo(response);

var code = field(response, "VornReturnCode");
WScript.Echo(code == "000000" ? "approved" : "not approved: " + code + " " +
             field(response, "TextResponse"));
WScript.Quit(code == "000000" ? 0 : 1);
