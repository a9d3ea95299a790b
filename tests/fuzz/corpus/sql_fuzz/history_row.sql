SELECT * FROM EventLog
Where EventLog.TheRecNo = "42"
