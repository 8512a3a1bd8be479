' Rovex.dll from a script host: created by ProgID and called through
' IDispatch with the script's variables passed by reference. The Han text is
' a literal of this script, which run-wine-tests.sh stores in the system code
' page (GBK). Argument: the port number. Exit code: the number of failures.
Option Explicit
Dim failed, tag, port, r, mode, block, data, hex, dec, text, student
failed = 0

Sub Check(ok, what)
    If ok Then
        WScript.Echo "ok   vbs: " & what
    Else
        WScript.Echo "FAIL vbs: " & what
        failed = failed + 1
    End If
End Sub

port = CLng(WScript.Arguments(0))
student = "学生张三"
Check Len(student) = 4, "the script's Han literal is read through GBK as four characters"

Set tag = CreateObject("Rovex.RovexTag")
tag.CloseCom
Check tag.SetCom(port) = 1, "SetCom"

mode = -1
block = -1
r = tag.TestCom(1, mode, block)
Check r = 1 And mode = 0 And block = 1, "TestCom fills mode and block by reference"

r = tag.readdefault(1, 0, data, hex, dec)
Check r = 1 And Len(data) = 32 And hex = "01020304" And dec = "67305985", _
    "ReadDefault fills data, cardnohex and cardnodec"

text = student
r = tag.WriteDefaultHan(1, CDbl(dec), text, 0)
Check r = 1 And text = student, "WriteDefaultHan of Han text; the argument stays"

data = Empty
r = tag.ReadDefaultHan(1, 0, data, hex, dec)
Check r = 1 And data = student, "ReadDefaultHan returns the Han text"

r = tag.ReadDefault(1, 0, data, hex, dec)
Check r = 1 And data = "D1A7C9FAD5C5C8FD0000000000000000", "the block holds the GBK codes"

r = tag.WriteDefault(1, CDbl(dec), "0102", 0)
r = tag.READDEFAULT(1, 0, data, hex, dec)
Check r = 1 And data = "01020000000000000000000000000000", "WriteDefault ""0102"""

tag.CloseCom
Check tag.TestCom(1, mode, block) = 0, "members fail after CloseCom"
Set tag = Nothing
'' A script error ends cscript quietly under Wine; this line says we got here.
WScript.Echo "finished"
WScript.Quit failed
