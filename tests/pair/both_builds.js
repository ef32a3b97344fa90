// A script host of either width: creates the control by its ProgID (the second argument, else
// QUILLET.QuilletCtrl.) and runs one purchase against the server on 127.0.0.1 at the port of the
// first argument. Exit code 0 when the purchase was approved, 1 when not, 3 when the control could
// not be created (the error on the "not created" line).
var port = WScript.Arguments(0);
var progId = WScript.Arguments.length > 1 ? WScript.Arguments(1) : "QUILLET.QuilletCtrl.";

var control;
try {
  control = new ActiveXObject(progId);
} catch (e) {
  WScript.Echo("not created: 0x" + (e.number >>> 0).toString(16) + " " + e.description);
  WScript.Quit(3);
}
WScript.Echo("created");

var request = "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>" + port +
              "</IpPort><MerchantID>700000</MerchantID><TranType>Purchase</TranType>" +
              "<Amount>1.00</Amount><InvoiceNo>20001</InvoiceNo></Transaction></TStream>";
var response = control.ProcessTransaction(request, 1, "pair password", "pair");
WScript.Echo(response);
WScript.Quit(/<VornReturnCode>000000<\/VornReturnCode>/.test(response) ? 0 : 1);
