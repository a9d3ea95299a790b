Delete from EventLog
Where Logon = ''
