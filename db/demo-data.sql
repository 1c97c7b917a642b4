/*
  Demo rows of the user DEMO, for the demo database made by scripts/demo.sh.
  UTF-8 text: feed it to isql-fb with "-ch UTF8" after db/schema.sql, as the database
  owner. Rows go into the base tables with IDUSER 'DEMO' (the server writes sent and
  received messages the same way); times are relative to now so the lists look fresh.
*/

/* ---------------------------------------------------------------- user and number ranges */

INSERT INTO SMSUSERS (IDUS, FIO, ACCBAL, CHKBAL, MPHONE, EMAIL, PRIM, PRICEKOEF)
VALUES ('DEMO', 'Демонстрационный Пользователь', 500.00, 1, '79130000001', 'demo@example.com',
        'Учётная запись для знакомства с программой', 1.0);

INSERT INTO NOMACCESS (RULETYPE, B, E, PRIM, PRICE)
VALUES (1, 79000000000, 79999999999, 'Мобильные номера России', 1.20);
INSERT INTO NOMACCESS (RULETYPE, B, E, PRIM, PRICE)
VALUES (1, 77000000000, 77999999999, 'Мобильные номера Казахстана', 3.50);
INSERT INTO NOMACCESS (RULETYPE, B, E, PRIM, PRICE)
VALUES (0, 79139999999, 0, 'Номер в чёрном списке', 0);

/* ---------------------------------------------------------------- groups */

INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC)
VALUES ('DEMO', 'Все', 0, 'Начало всех групп, в нее по умолчанию входят все клиенты. Эту папку нельзя удалить.');

INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC)
SELECT 'DEMO', 'Постоянные', ID, 'Постоянные покупатели' FROM GRCLIENTS WHERE IDUSER = 'DEMO' AND IDROD = 0;
INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC)
SELECT 'DEMO', 'Партнёры', ID, 'Поставщики и партнёры' FROM GRCLIENTS WHERE IDUSER = 'DEMO' AND IDROD = 0;
INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC)
SELECT 'DEMO', 'VIP', g.ID, 'Лучшие из постоянных'
FROM GRCLIENTS g WHERE g.IDUSER = 'DEMO' AND g.NAME = 'Постоянные';

/* ---------------------------------------------------------------- clients */

INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM)
VALUES ('DEMO', 'Иванов', 'Пётр', 'Ефимович', 'Ув.', 'Петр Ефимович', '79131234567', 'ivanov@example.com', '', 'М', '1975-04-15', 0, 'Звонить после 10:00');
INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM)
VALUES ('DEMO', 'Петрова', 'Мария', 'Петровна', 'Уважаемая', 'Мария Петровна', '79132345678', 'petrova@example.com', '', 'Ж', '1982-12-20', 0, '');
INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM)
VALUES ('DEMO', 'Сидоров', 'Владимир', 'Александрович', 'Гн.', 'Вовчик', '79133456789', '', 'sidorov.example.com', 'М', '1990-07-01', 0, 'Активист');
INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM)
VALUES ('DEMO', 'Кузнецова', 'Лилия', 'Игоревна', 'Г-жа', 'Лилия', '79134567890', 'lilia@example.com', '', 'Ж', '1988-03-08', 0, '');
INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM)
VALUES ('DEMO', 'Смирнов', 'Александр', 'Александрович', 'Ув.', 'Сан Саныч', '79135678901', '', '', 'М', '1965-11-30', 1, 'Просил не присылать рассылки');
INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM)
VALUES ('DEMO', 'Волкова', 'Елена', 'Сергеевна', 'Уважаемая', 'Елена Сергеевна', '79136789012', 'volkova@example.com', '', 'Ж', '1979-09-12', 0, '');
INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM)
VALUES ('DEMO', 'ООО «Ромашка»', 'Ольга', NULL, 'Ув.', 'Ольга', '79137890123', 'office@romashka.example.com', 'romashka.example.com', 'Ж', NULL, 0, 'Поставщик цветов');
INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM)
VALUES ('DEMO', 'Морозов', 'Дмитрий', 'Олегович', 'Ув.', 'Дмитрий Олегович', '79138901234', '', '', 'М', '2000-01-25', 0, '');
INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM)
VALUES ('DEMO', 'Новикова', 'Анна', 'Викторовна', 'Уважаемая', 'Анечка', '79139012345', 'anna@example.com', '', 'Ж', '1995-06-05', 0, '');
INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM)
VALUES ('DEMO', 'Фёдоров', 'Игорь', 'Николаевич', 'Ув.', 'Игорь Николаевич', '77011234567', '', '', 'М', '1970-02-14', 0, 'Алматы');

/* Every client is a member of the root group; some also of subgroups. */
INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2)
SELECT 'DEMO', 0, g.ID, c.ID FROM GRCLIENTS g, CLIENTS c
WHERE g.IDUSER = 'DEMO' AND g.IDROD = 0 AND c.IDUSER = 'DEMO';

INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2)
SELECT 'DEMO', 0, g.ID, c.ID FROM GRCLIENTS g, CLIENTS c
WHERE g.IDUSER = 'DEMO' AND g.NAME = 'Постоянные' AND c.IDUSER = 'DEMO'
  AND c.MPHONE IN ('79131234567', '79132345678', '79134567890', '79136789012', '79139012345');

INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2)
SELECT 'DEMO', 0, g.ID, c.ID FROM GRCLIENTS g, CLIENTS c
WHERE g.IDUSER = 'DEMO' AND g.NAME = 'VIP' AND c.IDUSER = 'DEMO'
  AND c.MPHONE IN ('79131234567', '79136789012');

INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2)
SELECT 'DEMO', 0, g.ID, c.ID FROM GRCLIENTS g, CLIENTS c
WHERE g.IDUSER = 'DEMO' AND g.NAME = 'Партнёры' AND c.IDUSER = 'DEMO'
  AND c.MPHONE IN ('79133456789', '79137890123', '77011234567');

/* ---------------------------------------------------------------- events */

INSERT INTO EVENTPLAN (IDUSER, EVTNAME, ACTSTAT, DTNEXT, DTEND, WHATIF, PERIOD, PERIODADD,
                       TXTMSG, TXTMSGTYPE, OWCOPY, REPORTFLG, SMSTATUS)
VALUES ('DEMO', 'День рождения', 1, (CURRENT_DATE + 1) + TIME '10:00:00',
        DATEADD(5 YEAR TO CURRENT_DATE), 0, 'M', 12,
        '[%PERS%][%NDEF%]! Поздравляем с днём рождения! Ваша скидка 10% ждёт Вас.', 'R', 1, 1, 0);

INSERT INTO EVENTPLAN (IDUSER, EVTNAME, ACTSTAT, DTNEXT, DTEND, WHATIF, PERIOD, PERIODADD,
                       TXTMSG, TXTMSGTYPE, OWCOPY, REPORTFLG, SMSTATUS)
VALUES ('DEMO', 'Сверка', 0, (CURRENT_DATE + 7) + TIME '09:00:00',
        DATEADD(1 YEAR TO CURRENT_DATE), 1, 'D', 7,
        '[%NF%], напоминаем о еженедельной сверке заказов.', 'R', 0, 0, 1);

INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2)
SELECT 'DEMO', 1, e.ID, c.ID FROM EVENTPLAN e, CLIENTS c
WHERE e.IDUSER = 'DEMO' AND e.EVTNAME = 'День рождения' AND c.IDUSER = 'DEMO' AND c.DTDAYROJD IS NOT NULL;

INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2)
SELECT 'DEMO', 1, e.ID, c.ID FROM EVENTPLAN e, CLIENTS c
WHERE e.IDUSER = 'DEMO' AND e.EVTNAME = 'Сверка' AND c.IDUSER = 'DEMO'
  AND c.MPHONE IN ('79133456789', '79137890123');

/* ---------------------------------------------------------------- mailings */

/* A finished mailing with its sent messages, and a draft waiting for activation. */
INSERT INTO RASSYLKI (IDUSER, NAME, TXTDESC, FLGUSETIME, TIMEON, TIMEOFF, DTCREATE, DTPLAN,
                      DEFLANGMSG, FLGDEFLANGMSG, STATUS, FLGREPORT)
VALUES ('DEMO', 'Новый ассортимент', 'Сообщение постоянным клиентам об обновлении ассортимента', 1,
        '09:00:00', '18:00:00', DATEADD(-10 DAY TO CURRENT_TIMESTAMP), DATEADD(-9 DAY TO CURRENT_TIMESTAMP),
        'R', 0, 2, 1);

INSERT INTO RASSYLKI (IDUSER, NAME, TXTDESC, FLGUSETIME, TIMEON, TIMEOFF, DTCREATE, DTPLAN,
                      DEFLANGMSG, FLGDEFLANGMSG, STATUS, FLGREPORT)
VALUES ('DEMO', 'Собрание', 'Приглашение партнёров на собрание', 1,
        '10:00:00', '17:00:00', DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), DATEADD(2 DAY TO CURRENT_TIMESTAMP),
        'L', 1, 0, 0);

/* ---------------------------------------------------------------- outgoing */

INSERT INTO SMSOUT (IDUSER, NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, REPORTFLG, STATUS,
                    DTPLAN, PRIOR, TIMEEND, REPEATINTVL, ERRCOUNT, PRIM, DTCREATE, FLGUSETIME, TIMEON, TIMEOFF)
VALUES ('DEMO', '79131234567', 'Петр Ефимович, Ваш заказ готов. Ждём Вас!', 'M', 'R', 0, 1, 1,
        DATEADD(1 HOUR TO CURRENT_TIMESTAMP), 1, DATEADD(1 HOUR TO CURRENT_TIMESTAMP), 0, 0, '',
        DATEADD(-5 MINUTE TO CURRENT_TIMESTAMP), 0, '00:00:00', '00:00:00');

INSERT INTO SMSOUT (IDUSER, NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, REPORTFLG, STATUS,
                    DTPLAN, PRIOR, TIMEEND, REPEATINTVL, ERRCOUNT, PRIM, DTCREATE, FLGUSETIME, TIMEON, TIMEOFF)
VALUES ('DEMO', '79132345678', 'Мария Петровна, напоминаем о записи на завтра в 15:00.', 'M', 'R', 0, 0, 0,
        DATEADD(1 DAY TO CURRENT_TIMESTAMP), 1, DATEADD(1 DAY TO CURRENT_TIMESTAMP), 0, 0, '',
        DATEADD(-30 MINUTE TO CURRENT_TIMESTAMP), 0, '00:00:00', '00:00:00');

INSERT INTO SMSOUT (IDUSER, NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, REPORTFLG, STATUS,
                    DTPLAN, PRIOR, TIMEEND, REPEATINTVL, ERRCOUNT, ERRLASTDT, PRIM, DTCREATE, FLGUSETIME, TIMEON, TIMEOFF)
VALUES ('DEMO', '79139999999', 'Проверка связи', 'M', 'R', 0, 0, 9,
        DATEADD(-2 HOUR TO CURRENT_TIMESTAMP), 1, DATEADD(-2 HOUR TO CURRENT_TIMESTAMP), 0, 3,
        DATEADD(-90 MINUTE TO CURRENT_TIMESTAMP), 'Номер запрещён правилами доступа',
        DATEADD(-3 HOUR TO CURRENT_TIMESTAMP), 0, '00:00:00', '00:00:00');

INSERT INTO SMSOUT (IDUSER, NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, REPORTFLG, STATUS,
                    DTPLAN, PRIOR, TIMEEND, REPEATINTVL, ERRCOUNT, PRIM, DTCREATE, FLGUSETIME, TIMEON, TIMEOFF)
VALUES ('DEMO', '79135678901', 'Сан Саныч, счёт оплачен, спасибо!', 'M', 'R', 0, 1, 1,
        DATEADD(-1 MINUTE TO CURRENT_TIMESTAMP), 1, DATEADD(7 DAY TO CURRENT_TIMESTAMP), 86400, 0, '',
        DATEADD(-2 MINUTE TO CURRENT_TIMESTAMP), 0, '00:00:00', '00:00:00');

/* The draft mailing's messages: Latin letters, allowed time of day. */
INSERT INTO SMSOUT (IDUSER, NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, REPORTFLG, STATUS,
                    DTPLAN, PRIOR, REPEATINTVL, ERRCOUNT, PRIM, DTCREATE, FLGUSETIME, TIMEON, TIMEOFF)
SELECT 'DEMO', c.MPHONE, c.NDEF || ', 15 апреля, в 19-00, по адресу Ленина 1, состоится собрание партнёров.',
       'M', 'L', r.ID, 0, 0, r.DTPLAN, 0, 0, 0, '', r.DTCREATE, 1, r.TIMEON, r.TIMEOFF
FROM RASSYLKI r, CLIENTS c, LINKS l, GRCLIENTS g
WHERE r.IDUSER = 'DEMO' AND r.NAME = 'Собрание'
  AND g.IDUSER = 'DEMO' AND g.NAME = 'Партнёры'
  AND l.IDUSER = 'DEMO' AND l.RELTYPE = 0 AND l.OB1 = g.ID AND l.OB2 = c.ID;

/* ---------------------------------------------------------------- sent */

INSERT INTO SMSEND (IDSMSOUT, IDUSER, IDRASSYLKI, NOMSENDER, NOMABON, TXTMSG, TXTMSGTYPE, NOMABONFRMT,
                    DTCREATE, DTPLAN, DTSEND, ERRCOUNT, PRIOR, MR, PARTCNT, PARTNOM, REPORTFLG,
                    REPORTDT, SUBMITSTATUS, SUBMITDT, PRICE)
SELECT 0, 'DEMO', r.ID, '79130000000', c.MPHONE,
       c.NDEF || ', у нас обновление ассортимента. Ждём Вас в гости. Лилия, т.222-22-22',
       'R', 'M', r.DTCREATE, r.DTPLAN, DATEADD(c.ID MINUTE TO r.DTPLAN), 0, 0, 10 + c.ID, 2, 1, 1,
       DATEADD(c.ID + 1 MINUTE TO r.DTPLAN),
       CASE WHEN c.MPHONE = '79139012345' THEN '45' WHEN c.MPHONE = '79132345678' THEN '01' ELSE '00' END,
       DATEADD(c.ID + 1 MINUTE TO r.DTPLAN), 2.40
FROM RASSYLKI r, CLIENTS c, LINKS l, GRCLIENTS g
WHERE r.IDUSER = 'DEMO' AND r.NAME = 'Новый ассортимент'
  AND g.IDUSER = 'DEMO' AND g.NAME = 'Постоянные'
  AND l.IDUSER = 'DEMO' AND l.RELTYPE = 0 AND l.OB1 = g.ID AND l.OB2 = c.ID;

INSERT INTO SMSEND (IDSMSOUT, IDUSER, IDRASSYLKI, NOMSENDER, NOMABON, TXTMSG, TXTMSGTYPE, NOMABONFRMT,
                    DTCREATE, DTPLAN, DTSEND, ERRCOUNT, PRIOR, MR, PARTCNT, PARTNOM, REPORTFLG,
                    REPORTDT, SUBMITSTATUS, SUBMITDT, PRICE)
VALUES (0, 'DEMO', 0, '79130000000', '79133456789', 'Vovchik, vstrecha perenesena na chetverg.', 'L', 'M',
        DATEADD(-2 DAY TO CURRENT_TIMESTAMP), DATEADD(-2 DAY TO CURRENT_TIMESTAMP),
        DATEADD(-2 DAY TO CURRENT_TIMESTAMP), 0, 1, 101, 1, 1, 1,
        NULL, NULL, NULL, 1.20);

INSERT INTO SMSEND (IDSMSOUT, IDUSER, IDRASSYLKI, NOMSENDER, NOMABON, TXTMSG, TXTMSGTYPE, NOMABONFRMT,
                    DTCREATE, DTPLAN, DTSEND, ERRCOUNT, PRIOR, MR, PARTCNT, PARTNOM, REPORTFLG,
                    REPORTDT, SUBMITSTATUS, SUBMITDT, PRICE)
VALUES (0, 'DEMO', 0, '79130000000', '79501112233', 'Ваш код подтверждения: 4821', 'R', 'M',
        DATEADD(-1 DAY TO CURRENT_TIMESTAMP), DATEADD(-1 DAY TO CURRENT_TIMESTAMP),
        DATEADD(-1 DAY TO CURRENT_TIMESTAMP), 1, 1, 102, 1, 1, 1,
        DATEADD(-1 DAY TO CURRENT_TIMESTAMP), '00', DATEADD(-1 DAY TO CURRENT_TIMESTAMP), 1.20);

/* ---------------------------------------------------------------- received */

INSERT INTO SMSIN (IDUSER, NOMABON, NOMREADER, DTSEND, DTREAD, TXTMSG, PARTCNT, PARTNOM, PARTREF,
                   FLGOK, P1, P2, P3, SMSC, NOMFRM, NOMFRM2)
VALUES ('DEMO', '79131234567', '79130000000', DATEADD(-3 HOUR TO CURRENT_TIMESTAMP),
        DATEADD(-179 MINUTE TO CURRENT_TIMESTAMP), 'Спасибо, заеду вечером.', 1, 1, 0,
        1, '', '', '', '79139869999', 145, '91');

INSERT INTO SMSIN (IDUSER, NOMABON, NOMREADER, DTSEND, DTREAD, TXTMSG, PARTCNT, PARTNOM, PARTREF,
                   FLGOK, P1, P2, P3, SMSC, NOMFRM, NOMFRM2)
VALUES ('DEMO', '79137890123', '79130000000', DATEADD(-1 DAY TO CURRENT_TIMESTAMP),
        DATEADD(-1 DAY TO CURRENT_TIMESTAMP), 'Поставка цветов перенесена на пятницу. Ольга.', 1, 1, 0,
        1, '', '', '', '79139869999', 145, '91');

INSERT INTO SMSIN (IDUSER, NOMABON, NOMREADER, DTSEND, DTREAD, TXTMSG, PARTCNT, PARTNOM, PARTREF,
                   FLGOK, P1, P2, P3, SMSC, NOMFRM, NOMFRM2)
VALUES ('DEMO', '79507654321', '79130000000', DATEADD(-2 DAY TO CURRENT_TIMESTAMP),
        DATEADD(-2 DAY TO CURRENT_TIMESTAMP), 'Здравствуйте! Подскажите часы работы магазина.', 1, 1, 0,
        1, '', '', '', '79139869999', 145, '91');

/* Four weeks of everyday messages, for the statistics tab: some unreported, some undelivered,
   some in two parts. */
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE i INTEGER = 0;
DECLARE parts INTEGER;
BEGIN
  WHILE (i < 420) DO BEGIN
    parts = IIF(MOD(i, 4) = 0, 2, 1);
    INSERT INTO SMSEND (IDSMSOUT, IDUSER, IDRASSYLKI, NOMSENDER, NOMABON, TXTMSG, TXTMSGTYPE, NOMABONFRMT,
                        DTCREATE, DTPLAN, DTSEND, ERRCOUNT, PRIOR, MR, PARTCNT, PARTNOM, REPORTFLG,
                        REPORTDT, SUBMITSTATUS, SUBMITDT, PRICE)
    VALUES (0, 'DEMO', 0, '79130000000', '7913' || (1000000 + MOD(:i * 7919, 999999)),
            'Напоминаем о записи. Ждём Вас!', 'R', 'M',
            DATEADD(-MOD(:i * 13, 28) DAY TO DATEADD(-MOD(:i * 37, 600) MINUTE TO CURRENT_TIMESTAMP)),
            DATEADD(-MOD(:i * 13, 28) DAY TO DATEADD(-MOD(:i * 37, 600) MINUTE TO CURRENT_TIMESTAMP)),
            DATEADD(-MOD(:i * 13, 28) DAY TO DATEADD(-MOD(:i * 37, 600) MINUTE TO CURRENT_TIMESTAMP)),
            0, 1, 200 + :i, :parts, 1, 1, NULL,
            IIF(MOD(:i, 9) = 0, NULL, IIF(MOD(:i, 7) = 0, '45', '00')), NULL, 1.27500 * :parts);
    IF (MOD(i, 3) = 0) THEN
      INSERT INTO SMSIN (IDUSER, NOMABON, NOMREADER, DTSEND, DTREAD, TXTMSG, PARTCNT, PARTNOM, PARTREF,
                         FLGOK, P1, P2, P3, SMSC, NOMFRM, NOMFRM2)
      VALUES ('DEMO', '7913' || (1000000 + MOD(:i * 7919, 999999)), '79130000000',
              DATEADD(-MOD(:i * 13, 28) DAY TO CURRENT_TIMESTAMP), DATEADD(-MOD(:i * 13, 28) DAY TO CURRENT_TIMESTAMP),
              'Спасибо!', 1, 1, 0, 1, '', '', '', '79139869999', 145, '91');
    i = i + 1;
  END
END^
SET TERM ; ^

COMMIT;
