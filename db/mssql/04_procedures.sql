-- The server procedures of the data database zndata on SQL Server 2008 and later:
-- cp_system_log, the operation log of the host family, and cp_create_trigger with its
-- two stock variants, which install the change-capture trigger dbo.tr_<T> of a table.
-- They do what the embedded server's procedures of the same names do (docs/server.md).
--
-- No argument is ever run as it was given: the table and the key columns are looked
-- up in the catalogue and written with QUOTENAME, the key expression is taken apart
-- into tokens, checked, and written again from checked pieces only (literals with
-- their quotes doubled, columns with QUOTENAME, words and operators from fixed lists).

use zndata
GO
SET ANSI_NULLS ON
GO
SET QUOTED_IDENTIFIER ON
GO

IF OBJECT_ID(N'dbo.cp_system_log', N'P') IS NOT NULL DROP PROCEDURE dbo.cp_system_log
GO
IF OBJECT_ID(N'dbo.cp_create_trigger', N'P') IS NOT NULL DROP PROCEDURE dbo.cp_create_trigger
GO
IF OBJECT_ID(N'dbo.cp_create_trigger_bmstock', N'P') IS NOT NULL DROP PROCEDURE dbo.cp_create_trigger_bmstock
GO
IF OBJECT_ID(N'dbo.cp_create_trigger_stock_detail', N'P') IS NOT NULL DROP PROCEDURE dbo.cp_create_trigger_stock_detail
GO
IF OBJECT_ID(N'dbo.cp_capture_trigger', N'P') IS NOT NULL DROP PROCEDURE dbo.cp_capture_trigger
GO
IF OBJECT_ID(N'dbo.cp_capture_expression', N'P') IS NOT NULL DROP PROCEDURE dbo.cp_capture_expression
GO
IF OBJECT_ID(N'dbo.cp_capture_tokens', N'TF') IS NOT NULL DROP FUNCTION dbo.cp_capture_tokens
GO
IF OBJECT_ID(N'dbo.cp_capture_name', N'FN') IS NOT NULL DROP FUNCTION dbo.cp_capture_name
GO

-- One row in sys_log with the server's time; the table is created when missing.
-- A value longer than its column fails the insert, as on the embedded server.
CREATE PROCEDURE dbo.cp_system_log
    @usercode nvarchar(4000),
    @username nvarchar(4000),
    @caption nvarchar(4000),
    @action nvarchar(4000),
    @computer nvarchar(4000)
AS
BEGIN
    SET NOCOUNT ON;
    IF OBJECT_ID(N'dbo.sys_log', N'U') IS NULL
        CREATE TABLE dbo.sys_log (
            id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
            usercode varchar(20) NULL,
            username varchar(50) NULL,
            caption varchar(100) NULL,
            action varchar(50) NULL,
            computer varchar(50) NULL,
            log_time datetime NOT NULL
        );
    INSERT INTO dbo.sys_log (usercode, username, caption, action, computer, log_time)
    VALUES (@usercode, @username, @caption, @action, @computer, getdate());
END
GO

-- The tokens of a key or join expression, in order, without blanks:
-- W word, Q delimited name, S literal, N N-literal, D number, P operator or
-- punctuation (two-character operators joined), M parameter marker, C comment,
-- E an unclosed literal, name or comment (the rest of the text). Characters are
-- told apart by their code, so that no collation takes one for another.
CREATE FUNCTION dbo.cp_capture_tokens (@text nvarchar(max))
RETURNS @tokens TABLE (seq int IDENTITY(1,1) PRIMARY KEY, kind char(1) NOT NULL, token nvarchar(max) NOT NULL)
AS
BEGIN
    DECLARE @n int = LEN(@text + N'.') - 1;
    DECLARE @i int = 1, @j int, @depth int, @c int, @next int, @close int, @kind char(1);
    WHILE @i <= @n
    BEGIN
        SET @c = UNICODE(SUBSTRING(@text, @i, 1));
        SET @next = ISNULL(UNICODE(SUBSTRING(@text, @i + 1, 1)), 0);
        SET @j = @i + 1;
        IF @c IN (9, 10, 11, 12, 13, 32)
        BEGIN
            SET @i = @i + 1;
            CONTINUE;
        END;
        IF @c = 45 AND @next = 45 -- --
        BEGIN
            SET @j = CHARINDEX(NCHAR(10), @text + NCHAR(10), @i);
            SET @kind = 'C';
        END
        ELSE IF @c = 47 AND @next = 42 -- /* */, nested
        BEGIN
            SET @depth = 0;
            SET @kind = 'E';
            SET @j = @i;
            WHILE @j < @n
            BEGIN
                IF UNICODE(SUBSTRING(@text, @j, 1)) = 47 AND UNICODE(SUBSTRING(@text, @j + 1, 1)) = 42
                BEGIN
                    SET @depth = @depth + 1;
                    SET @j = @j + 2;
                END
                ELSE IF UNICODE(SUBSTRING(@text, @j, 1)) = 42 AND UNICODE(SUBSTRING(@text, @j + 1, 1)) = 47
                BEGIN
                    SET @depth = @depth - 1;
                    SET @j = @j + 2;
                    IF @depth = 0
                    BEGIN
                        SET @kind = 'C';
                        BREAK;
                    END;
                END
                ELSE
                    SET @j = @j + 1;
            END;
            IF @kind = 'E'
                SET @j = @n + 1;
        END
        ELSE IF @c IN (39, 91, 34) OR (@c IN (78, 110) AND @next = 39) -- ' [ " N'
        BEGIN
            SET @kind = CASE WHEN @c = 39 THEN 'S' WHEN @c IN (91, 34) THEN 'Q' ELSE 'N' END;
            SET @close = CASE WHEN @c = 91 THEN 93 WHEN @c = 34 THEN 34 ELSE 39 END;
            SET @j = CASE WHEN @kind = 'N' THEN @i + 2 ELSE @i + 1 END;
            -- A doubled closing character stands for itself.
            WHILE @j <= @n AND NOT (UNICODE(SUBSTRING(@text, @j, 1)) = @close
                                    AND ISNULL(UNICODE(SUBSTRING(@text, @j + 1, 1)), 0) <> @close)
                SET @j = @j + CASE WHEN UNICODE(SUBSTRING(@text, @j, 1)) = @close THEN 2 ELSE 1 END;
            IF @j > @n
                SET @kind = 'E';
            SET @j = @j + 1;
        END
        ELSE IF @c BETWEEN 48 AND 57 OR (@c = 46 AND @next BETWEEN 48 AND 57)
        BEGIN
            SET @kind = 'D';
            WHILE @j <= @n AND (UNICODE(SUBSTRING(@text, @j, 1)) BETWEEN 48 AND 57 OR UNICODE(SUBSTRING(@text, @j, 1)) = 46)
                SET @j = @j + 1;
            IF UNICODE(SUBSTRING(@text, @j, 1)) IN (69, 101)
                AND (UNICODE(SUBSTRING(@text, @j + 1, 1)) BETWEEN 48 AND 57
                     OR (UNICODE(SUBSTRING(@text, @j + 1, 1)) IN (43, 45)
                         AND UNICODE(SUBSTRING(@text, @j + 2, 1)) BETWEEN 48 AND 57))
            BEGIN
                SET @j = @j + 2;
                WHILE @j <= @n AND UNICODE(SUBSTRING(@text, @j, 1)) BETWEEN 48 AND 57
                    SET @j = @j + 1;
            END;
        END
        ELSE IF @c BETWEEN 65 AND 90 OR @c BETWEEN 97 AND 122 OR @c IN (95, 64, 35) OR @c > 127
        BEGIN
            -- Letters beyond ASCII (Chinese column names) belong to words.
            SET @kind = 'W';
            WHILE @j <= @n AND (UNICODE(SUBSTRING(@text, @j, 1)) BETWEEN 65 AND 90
                                OR UNICODE(SUBSTRING(@text, @j, 1)) BETWEEN 97 AND 122
                                OR UNICODE(SUBSTRING(@text, @j, 1)) BETWEEN 48 AND 57
                                OR UNICODE(SUBSTRING(@text, @j, 1)) IN (95, 64, 35, 36)
                                OR UNICODE(SUBSTRING(@text, @j, 1)) > 127)
                SET @j = @j + 1;
        END
        ELSE IF @c = 63 -- ?
            SET @kind = 'M';
        ELSE
        BEGIN
            SET @kind = 'P';
            IF SUBSTRING(@text, @i, 2) COLLATE Latin1_General_BIN2 IN (N'<>', N'!=', N'>=', N'<=', N'!<', N'!>', N'||')
                SET @j = @i + 2;
        END;
        INSERT INTO @tokens (kind, token) VALUES (@kind, SUBSTRING(@text, @i, @j - @i));
        SET @i = @j;
    END;
    RETURN;
END
GO

-- The name a word or delimited name stands for: [a]]b] is a]b, "a""b" is a"b.
CREATE FUNCTION dbo.cp_capture_name (@kind char(1), @token nvarchar(max))
RETURNS nvarchar(max)
AS
BEGIN
    IF @kind <> 'Q'
        RETURN @token;
    RETURN REPLACE(SUBSTRING(@token, 2, LEN(@token + N'.') - 3) COLLATE Latin1_General_BIN2,
                   CASE WHEN LEFT(@token, 1) = N'[' THEN N']]' ELSE N'""' END,
                   CASE WHEN LEFT(@token, 1) = N'[' THEN N']' ELSE N'"' END);
END
GO

-- Checks a key expression (alias m) or key join (aliases a and b) of the table
-- and writes it again from checked pieces into @expression. Refuses, as the
-- embedded server does, comments, statement separators, parameter markers and
-- every token but literals, ASCII numbers, the words and operators listed below
-- and <alias>.<column> naming a column of the table.
CREATE PROCEDURE dbo.cp_capture_expression
    @object_id int,
    @table sysname,
    @what nvarchar(30),
    @text nvarchar(max),
    @aliases nvarchar(10),
    @expression nvarchar(max) OUTPUT
AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @tokens TABLE (seq int PRIMARY KEY, kind char(1) NOT NULL, token nvarchar(max) NOT NULL);
    DECLARE @words TABLE (word nvarchar(20) COLLATE Latin1_General_BIN2 PRIMARY KEY);
    DECLARE @operators TABLE (op nvarchar(2) COLLATE Latin1_General_BIN2 PRIMARY KEY);
    DECLARE @aliasList TABLE (alias nvarchar(1) COLLATE Latin1_General_BIN2 PRIMARY KEY);
    DECLARE @seq int = 1, @count int, @kind char(1), @token nvarchar(max), @value nvarchar(max);
    DECLARE @alias nvarchar(1), @column sysname, @allowed nvarchar(20), @shown nvarchar(400), @name nvarchar(400);

    INSERT INTO @tokens (seq, kind, token) SELECT seq, kind, token FROM dbo.cp_capture_tokens(@text);
    SET @count = @@ROWCOUNT;
    INSERT INTO @words (word) VALUES
        (N'convert'), (N'cast'), (N'replace'), (N'isnull'), (N'ltrim'), (N'rtrim'), (N'upper'), (N'lower'),
        (N'substring'), (N'left'), (N'right'), (N'len'), (N'varchar'), (N'char'), (N'nvarchar'), (N'nchar'),
        (N'int'), (N'bigint'), (N'smallint'), (N'tinyint'), (N'datetime'), (N'decimal'), (N'numeric'), (N'max'),
        (N'as'), (N'and'), (N'or'), (N'not'), (N'is'), (N'null'), (N'case'), (N'when'), (N'then'), (N'else'),
        (N'end'), (N'like'), (N'in'), (N'between');
    INSERT INTO @operators (op) VALUES
        (N'('), (N')'), (N','), (N'+'), (N'-'), (N'*'), (N'/'), (N'%'), (N'='), (N'<'), (N'>'), (N'<>'),
        (N'!='), (N'>='), (N'<='), (N'!<'), (N'!>');
    IF @aliases = N'm'
        INSERT INTO @aliasList (alias) VALUES (N'm');
    ELSE
        INSERT INTO @aliasList (alias) VALUES (N'a'), (N'b');
    SET @allowed = REPLACE(@aliases, N',', N'/');

    IF EXISTS (SELECT * FROM @tokens WHERE kind = 'E')
        RAISERROR(N'Unclosed quotation mark, delimited name or comment in the %s of table ''%s''.', 16, 1, @what, @table);
    SELECT TOP 1 @kind = kind FROM @tokens
    WHERE kind IN ('C', 'M') OR (kind = 'P' AND token COLLATE Latin1_General_BIN2 = N';') ORDER BY seq;
    IF @kind = 'C'
        RAISERROR(N'The %s may not contain comments.', 16, 1, @what);
    IF @kind = 'P'
        RAISERROR(N'The %s must be a single expression.', 16, 1, @what);
    IF @kind = 'M'
        RAISERROR(N'The %s may not contain parameter markers.', 16, 1, @what);

    SET @expression = N'';
    WHILE @seq <= @count
    BEGIN
        SELECT @kind = kind, @token = token FROM @tokens WHERE seq = @seq;
        SET @shown = LEFT(@token, 400);
        IF @kind IN ('W', 'Q')
            AND EXISTS (SELECT * FROM @tokens WHERE seq = @seq + 1 AND kind = 'P' AND token COLLATE Latin1_General_BIN2 = N'.')
        BEGIN
            -- <alias>.<column>: the alias from the list, the column as the table names it.
            SET @alias = NULL;
            SELECT @alias = alias FROM @aliasList WHERE alias = LOWER(dbo.cp_capture_name(@kind, @token));
            IF @alias IS NULL
                RAISERROR(N'The %s may not use ''%s''; it may use only %s.<column>, literals and functions.', 16, 1,
                          @what, @shown, @allowed);
            SET @value = NULL;
            SELECT @value = dbo.cp_capture_name(kind, token) FROM @tokens WHERE seq = @seq + 2 AND kind IN ('W', 'Q');
            IF @value IS NULL
            BEGIN
                SET @shown = LEFT(@token + N'.' + ISNULL((SELECT token FROM @tokens WHERE seq = @seq + 2), N''), 400);
                RAISERROR(N'The %s may not use ''%s''; it may use only %s.<column>, literals and functions.', 16, 1,
                          @what, @shown, @allowed);
            END;
            SET @column = NULL;
            SELECT @column = c.name FROM sys.columns AS c WHERE c.object_id = @object_id AND c.name = @value;
            IF @column IS NULL
            BEGIN
                SET @name = LEFT(@value, 400);
                RAISERROR(N'Invalid column name ''%s'' (table ''%s'').', 16, 1, @name, @table);
            END;
            IF EXISTS (SELECT * FROM @tokens WHERE seq = @seq + 3 AND kind = 'P' AND token COLLATE Latin1_General_BIN2 = N'.')
            BEGIN
                SET @shown = LEFT(@token + N'.' + @column + N'.', 400);
                RAISERROR(N'The %s may not use ''%s''; it may use only %s.<column>, literals and functions.', 16, 1,
                          @what, @shown, @allowed);
            END;
            SET @expression = @expression + N' ' + @alias + N'.' + QUOTENAME(@column);
            SET @seq = @seq + 3;
            CONTINUE;
        END;
        IF @kind IN ('S', 'N')
        BEGIN
            -- The literal's value, written again with its quotes doubled.
            SET @value = REPLACE(SUBSTRING(@token, CASE WHEN @kind = 'N' THEN 3 ELSE 2 END,
                                           LEN(@token + N'.') - CASE WHEN @kind = 'N' THEN 4 ELSE 3 END)
                                 COLLATE Latin1_General_BIN2, N'''''', N'''');
            SET @expression = @expression + CASE WHEN @kind = 'N' THEN N' N''' ELSE N' ''' END
                              + REPLACE(@value COLLATE Latin1_General_BIN2, N'''', N'''''') + N'''';
        END
        ELSE IF @kind = 'W' AND EXISTS (SELECT * FROM @words WHERE word = LOWER(@token))
            SET @expression = @expression + N' ' + (SELECT word FROM @words WHERE word = LOWER(@token));
        ELSE IF @kind = 'P' AND EXISTS (SELECT * FROM @operators WHERE op = @token)
            SET @expression = @expression + N' ' + (SELECT op FROM @operators WHERE op = @token);
        ELSE IF @kind = 'D'
            SET @expression = @expression + N' ' + @token;
        ELSE
            RAISERROR(N'The %s may not use ''%s''; it may use only %s.<column>, literals and functions.', 16, 1,
                      @what, @shown, @allowed);
        SET @seq = @seq + 1;
    END;
END
GO

-- Creates or replaces dbo.tr_<T>, which records every insert, update and delete of
-- T in dbo.sys_change: the table, the operation and the key condition, the key
-- expression evaluated over the row (m). @variant: 0 plain, 1 stock (an update that
-- changes no value, compared byte for byte, records nothing), 2 stock detail (an
-- update is recorded as the delete of the old key and the insert of the new one).
-- All or nothing: a failure leaves the trigger as it was, inside or outside the
-- caller's transaction.
--
-- SQL Server's triggers see all rows of a statement at once, so an update records
-- 'D' for each old key that no new row has, then 'U' for each new row; when one
-- statement swaps the keys of two rows, no 'D' is recorded.
CREATE PROCEDURE dbo.cp_capture_trigger
    @tablename nvarchar(max),
    @keys nvarchar(max),
    @keyjoin nvarchar(max),
    @keywhere nvarchar(max),
    @variant tinyint
AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @own bit = CASE WHEN @@TRANCOUNT = 0 THEN 1 ELSE 0 END, @begun bit = 0;
    DECLARE @object_id int, @table sysname, @database sysname = DB_NAME();
    DECLARE @i int, @n int, @key nvarchar(max), @at int, @column sysname;
    DECLARE @keycolumns TABLE (seq int IDENTITY(1,1) PRIMARY KEY, name sysname NOT NULL);
    DECLARE @join nvarchar(max), @where nvarchar(max), @sql nvarchar(max);
    DECLARE @trigger nvarchar(300), @literal nvarchar(300), @record nvarchar(max);
    DECLARE @samekey nvarchar(max), @samerow nvarchar(max), @update nvarchar(max);
    DECLARE @message nvarchar(2048), @severity int, @state int, @shown nvarchar(400);

    BEGIN TRY
        SELECT @object_id = t.object_id, @table = t.name
        FROM sys.tables AS t
        WHERE t.name = @tablename AND t.schema_id = SCHEMA_ID(N'dbo');
        SET @shown = LEFT(@tablename, 400);
        IF @object_id IS NULL
            RAISERROR(N'Table ''%s'' does not exist in database ''%s''.', 16, 1, @shown, @database);
        IF LEN(@table) > 125
            RAISERROR(N'The name of table ''%s'' is too long for the name of its trigger.', 16, 1, @table);

        -- The key list, read as the copy window and the delivery agent read it: names
        -- separated by commas; blanks and control characters around a name are skipped
        -- and also end it; a name in double quotes may hold blanks and commas (a doubled
        -- quote stands for one, a missing closing quote takes the rest); two commas in a
        -- row or a trailing comma give an empty name, which is refused.
        SET @n = LEN(@keys + N'.') - 1;
        SET @i = 1;
        WHILE @i <= @n AND UNICODE(SUBSTRING(@keys, @i, 1)) <= 32
            SET @i = @i + 1;
        IF @i > @n OR @n IS NULL
            RAISERROR(N'The key list of table ''%s'' names no column.', 16, 1, @table);
        WHILE @i <= @n
        BEGIN
            IF UNICODE(SUBSTRING(@keys, @i, 1)) = 34
            BEGIN
                SET @key = N'';
                SET @i = @i + 1;
                WHILE @i <= @n
                BEGIN
                    IF UNICODE(SUBSTRING(@keys, @i, 1)) = 34
                    BEGIN
                        IF @i < @n AND UNICODE(SUBSTRING(@keys, @i + 1, 1)) = 34
                        BEGIN
                            SET @key = @key + N'"';
                            SET @i = @i + 2;
                            CONTINUE;
                        END;
                        SET @i = @i + 1;
                        BREAK;
                    END;
                    SET @key = @key + SUBSTRING(@keys, @i, 1);
                    SET @i = @i + 1;
                END;
            END
            ELSE
            BEGIN
                SET @at = @i;
                WHILE @i <= @n AND UNICODE(SUBSTRING(@keys, @i, 1)) > 32 AND UNICODE(SUBSTRING(@keys, @i, 1)) <> 44
                    SET @i = @i + 1;
                SET @key = SUBSTRING(@keys, @at, @i - @at);
            END;
            IF LEN(@key + N'.') = 1
                RAISERROR(N'The key list of table ''%s'' holds an empty column name.', 16, 1, @table);
            SET @column = NULL;
            SELECT @column = c.name FROM sys.columns AS c WHERE c.object_id = @object_id AND c.name = @key;
            SET @shown = LEFT(@key, 400);
            IF @column IS NULL
                RAISERROR(N'Key column ''%s'' is not a column of table ''%s''.', 16, 1, @shown, @table);
            INSERT INTO @keycolumns (name) VALUES (@column);
            WHILE @i <= @n AND UNICODE(SUBSTRING(@keys, @i, 1)) <= 32
                SET @i = @i + 1;
            IF @i <= @n AND UNICODE(SUBSTRING(@keys, @i, 1)) = 44
            BEGIN
                IF @i = @n
                    RAISERROR(N'The key list of table ''%s'' holds an empty column name.', 16, 1, @table);
                SET @i = @i + 1;
                WHILE @i <= @n AND UNICODE(SUBSTRING(@keys, @i, 1)) <= 32
                    SET @i = @i + 1;
            END;
        END;

        EXEC dbo.cp_capture_expression @object_id, @table, N'key join', @keyjoin, N'a,b', @join OUTPUT;
        IF NOT EXISTS (SELECT * FROM dbo.cp_capture_tokens(@keywhere))
            RAISERROR(N'The key expression of table ''%s'' is empty.', 16, 1, @table);
        EXEC dbo.cp_capture_expression @object_id, @table, N'key expression', @keywhere, N'm', @where OUTPUT;

        SET @trigger = N'dbo.' + QUOTENAME(N'tr_' + @table);
        SET @literal = N'N''' + REPLACE(@table, N'''', N'''''') + N'''';
        SET @record = N'INSERT INTO dbo.sys_change (tablename, operation, keywhere, change_time) SELECT ' + @literal + N', ';

        -- Old and new row of the same key (NULL keys compare equal, as on the
        -- embedded server), and old and new row with the same values.
        SELECT @samekey = ISNULL(@samekey + N' AND ', N'') + N'(n.' + QUOTENAME(name) + N' = m.' + QUOTENAME(name)
                          + N' OR (n.' + QUOTENAME(name) + N' IS NULL AND m.' + QUOTENAME(name) + N' IS NULL))'
        FROM @keycolumns;
        -- Text columns compare byte for byte; columns that cannot be compared
        -- (text, ntext, image, xml, CLR types) and the row version are left out.
        SELECT @samerow = ISNULL(@samerow + N' AND ', N'')
                          + CASE WHEN c.system_type_id IN (167, 175, 231, 239)
                                 THEN N'(CONVERT(varbinary(max), o.' + QUOTENAME(c.name) + N') = CONVERT(varbinary(max), m.'
                                      + QUOTENAME(c.name) + N')'
                                 ELSE N'(o.' + QUOTENAME(c.name) + N' = m.' + QUOTENAME(c.name) END
                          + N' OR (o.' + QUOTENAME(c.name) + N' IS NULL AND m.' + QUOTENAME(c.name) + N' IS NULL))'
        FROM sys.columns AS c
        WHERE c.object_id = @object_id AND c.system_type_id NOT IN (34, 35, 99, 189, 240, 241);

        IF @variant = 2
            SET @update = @record + N'''D'', ' + @where + N', getdate() FROM deleted AS m; '
                          + @record + N'''I'', ' + @where + N', getdate() FROM inserted AS m; ';
        ELSE
            SET @update = @record + N'''D'', ' + @where + N', getdate() FROM deleted AS m WHERE NOT EXISTS '
                          + N'(SELECT * FROM inserted AS n WHERE ' + @samekey + N'); '
                          + @record + N'''U'', ' + @where + N', getdate() FROM inserted AS m'
                          + CASE WHEN @variant = 1 AND @samerow IS NOT NULL
                                 THEN N' WHERE NOT EXISTS (SELECT * FROM deleted AS o WHERE ' + @samerow + N')'
                                 ELSE N'' END
                          + N'; ';
        SET @sql = N'CREATE TRIGGER ' + @trigger + N' ON dbo.' + QUOTENAME(@table)
                   + N' AFTER INSERT, UPDATE, DELETE AS BEGIN SET NOCOUNT ON; '
                   -- The delivery agent marks its connections (SET CONTEXT_INFO 0x485153594E43,
                   -- "HQSYNC"): what it writes was captured at another site, and recording it
                   -- again would echo it back.
                   + N'IF SUBSTRING(CONTEXT_INFO(), 1, 6) = 0x485153594E43 RETURN; '
                   + N'IF NOT EXISTS (SELECT * FROM deleted) BEGIN '
                   + @record + N'''I'', ' + @where + N', getdate() FROM inserted AS m; RETURN; END; '
                   + N'IF NOT EXISTS (SELECT * FROM inserted) BEGIN '
                   + @record + N'''D'', ' + @where + N', getdate() FROM deleted AS m; RETURN; END; '
                   + @update + N'END';
        IF @sql IS NULL
            RAISERROR(N'The trigger of table ''%s'' could not be written.', 16, 1, @table);

        IF @own = 1
            BEGIN TRANSACTION;
        ELSE
            SAVE TRANSACTION cp_capture_trigger;
        SET @begun = 1;
        IF OBJECT_ID(N'dbo.sys_change', N'U') IS NULL
            CREATE TABLE dbo.sys_change (
                id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
                tablename varchar(128) NOT NULL,
                operation char(1) NOT NULL,
                keywhere varchar(2000) NULL,
                change_time datetime NOT NULL
            );
        IF OBJECT_ID(@trigger, N'TR') IS NOT NULL
        BEGIN
            SET @key = N'DROP TRIGGER ' + @trigger;
            EXEC (@key);
        END;
        EXEC (@sql);
        IF @own = 1
            COMMIT TRANSACTION;
    END TRY
    BEGIN CATCH
        IF @begun = 1 AND @own = 1 AND XACT_STATE() <> 0
            ROLLBACK TRANSACTION;
        ELSE IF @begun = 1 AND @own = 0 AND XACT_STATE() = 1
            ROLLBACK TRANSACTION cp_capture_trigger;
        SELECT @message = ERROR_MESSAGE(), @severity = ERROR_SEVERITY(), @state = ERROR_STATE();
        IF @state < 1
            SET @state = 1;
        IF @severity > 16
            SET @severity = 16;
        RAISERROR(N'%s', @severity, @state, @message);
    END CATCH;
END
GO

-- cp_create_trigger(T, K, J, W) and its variants: the arguments as the headquarters
-- copy window sends them (docs/server.md).
CREATE PROCEDURE dbo.cp_create_trigger
    @tablename nvarchar(max), @keys nvarchar(max), @keyjoin nvarchar(max), @keywhere nvarchar(max)
AS
    EXEC dbo.cp_capture_trigger @tablename, @keys, @keyjoin, @keywhere, 0;
GO

CREATE PROCEDURE dbo.cp_create_trigger_bmstock
    @tablename nvarchar(max), @keys nvarchar(max), @keyjoin nvarchar(max), @keywhere nvarchar(max)
AS
    EXEC dbo.cp_capture_trigger @tablename, @keys, @keyjoin, @keywhere, 1;
GO

CREATE PROCEDURE dbo.cp_create_trigger_stock_detail
    @tablename nvarchar(max), @keys nvarchar(max), @keyjoin nvarchar(max), @keywhere nvarchar(max)
AS
    EXEC dbo.cp_capture_trigger @tablename, @keys, @keyjoin, @keywhere, 2;
GO
