' A purchase from a script host, in VBScript: the twin of purchase.js, with the same arguments,
' verdicts and exit codes. Run it with cscript:
'
'   cscript //nologo purchase.vbs [SERVER [PORT]]
'
' SERVER is the payment server's dotted IPv4 address (default 127.0.0.1) and PORT its port
' (default 9000); the request carries them as its IpAddress and IpPort. The control must be
' registered (regsvr32 QUILLET.OCX) and the machine's SharedPassphrase set (QuilletConfig).
'
' A purchase is approved only when VornReturnCode is 000000 AND CmdStatus is Approved: a
' server that declines answers 000000 too, and its CmdStatus says so. Exit codes:
'   0  approved
'   1  declined: the server answered, and not with an approval
'   2  error: the control's own code (003xxx, ResponseOrigin Client); nothing was charged
'   3  outcome unknown: the request may have reached the server and no answer came (003007
'      Socket Connection Lost., 003010 Timeout Waiting for Server Response!), 999999 Unknown
'      Error, an answer without CmdResponse, or the call itself failed. Ask the server (an inquiry) before
'      sending it again, or reverse it.
'   4  the control cannot be created (not registered, or not for this script host's width)
Option Explicit

Const APPROVED = 0, DECLINED = 1, ERROR_CODE = 2, UNKNOWN = 3, NOT_CREATED = 4

Dim server, port
server = "127.0.0.1"
port = "9000"
If WScript.Arguments.Count > 0 Then server = WScript.Arguments(0)
If WScript.Arguments.Count > 1 Then port = WScript.Arguments(1)

' The text of the first <name> element of a response document, or "".
Function Field(doc, name)
  Dim pattern, matches
  Set pattern = New RegExp
  pattern.Pattern = "<" & name & ">([^<]*)</" & name & ">"
  Set matches = pattern.Execute(doc)
  Field = ""
  If matches.Count > 0 Then Field = matches(0).SubMatches(0)
End Function

' The last automation error as "0x80040154 Class not registered".
Function Describe()
  Describe = "0x" & Right("0000000" & Hex(Err.Number), 8) & " " & Err.Description
End Function

' The text inside the response's first CmdResponse element, where the control and the server put
' the outcome; found is False when there is none.
Function CmdResponse(doc, ByRef found)
  Dim pattern, matches
  Set pattern = New RegExp
  pattern.Pattern = "<CmdResponse(?:\s[^>]*)?>([\s\S]*?)</CmdResponse>"
  Set matches = pattern.Execute(doc)
  found = matches.Count > 0
  CmdResponse = ""
  If found Then CmdResponse = matches(0).SubMatches(0)
End Function

' The verdict on a response document; verdictLine receives the line that says it. Only the
' CmdResponse element counts: the same names elsewhere in an answer say nothing of its outcome.
Function Judge(answer, ByRef verdictLine)
  Dim response, found, code, status, text
  response = CmdResponse(answer, found)
  If Not found Then
    verdictLine = "outcome unknown (no CmdResponse in the answer): check with the server " & _
                  "before sending it again, or reverse it"
    Judge = UNKNOWN
    Exit Function
  End If
  code = Field(response, "VornReturnCode")
  status = Field(response, "CmdStatus")
  text = Field(response, "TextResponse")
  If code = "000000" And status = "Approved" Then
    verdictLine = "approved: " & text
    Judge = APPROVED
  ElseIf code = "" Or code = "003007" Or code = "003010" Or code = "999999" Then
    If code = "" Then text = "no readable answer" Else text = code & " " & text
    verdictLine = "outcome unknown (" & text & _
                  "): check with the server before sending it again, or reverse it"
    Judge = UNKNOWN
  ElseIf Field(response, "ResponseOrigin") = "Client" Then
    verdictLine = "error " & code & ": " & text
    Judge = ERROR_CODE
  Else
    verdictLine = "declined: " & status & " " & code & " " & text
    Judge = DECLINED
  End If
End Function

Dim request
request = "<TStream>" & _
          "<Transaction>" & _
          "<IpAddress>" & server & "</IpAddress>" & _
          "<IpPort>" & port & "</IpPort>" & _
          "<MerchantID>700000</MerchantID>" & _
          "<TranType>Purchase</TranType>" & _
          "<Amount>12.50</Amount>" & _
          "<InvoiceNo>10002</InvoiceNo>" & _
          "</Transaction>" & _
          "</TStream>"

Dim control
On Error Resume Next
Set control = CreateObject("QUILLET.QuilletCtrl.")
If Err.Number <> 0 Then
  WScript.Echo "the control cannot be created: " & Describe()
  WScript.Echo "register it (in the source tree: ./quillet register; elsewhere: regsvr32 " & _
               "QUILLET.OCX); a 32-bit cscript needs the 32-bit QUILLET.OCX registered, a " & _
               "64-bit cscript the 64-bit one"
  WScript.Quit NOT_CREATED
End If

' ProcessControl 1: synchronous, without the processing dialog (a script host has no window to
' own it). The last two arguments are the password the server checks and the trace text that
' comes back in the response's UserTraceData.
Dim response
response = control.ProcessTransaction(request, 1, "demo password", "script lane")
If Err.Number <> 0 Then
  WScript.Echo "outcome unknown: ProcessTransaction failed: " & Describe() & _
               ": check with the server before sending it again, or reverse it"
  WScript.Quit UNKNOWN
End If
On Error GoTo 0
WScript.Echo response

Dim verdict, verdictLine
verdict = Judge(response, verdictLine)
WScript.Echo verdictLine
WScript.Quit verdict
