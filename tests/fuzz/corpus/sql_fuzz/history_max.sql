SELECT max(TheRecNo) FROM EventLog
Where EventLog.Logon = "Mary O'Neil"
