// GLib's headers use "signals" as a name, which Qt defines as a keyword, so
// they come before any Qt header.
#include <libsecret/secret.h>

#include "platform/SecretStore.h"

#include <QFileInfo>

#include <cstring>
#include <memory>

namespace tw::secret {

namespace {

// Items carry the attributes service and account only; the schema name is
// not matched, so items stored by other tools (secret-tool store service
// Tidewell account NAME) are found too.
const SecretSchema* passwordSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s;
        std::memset(&s, 0, sizeof s);
        s.name = "com.tidewell.GenericPassword";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

struct HashTableUnref
{
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref
{
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ErrorFree
{
    void operator()(GError* error) const { g_error_free(error); }
};

// The bytes up to the first zero byte, as the keychain calls take them.
QByteArray untilZero(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

// Attribute values travel as D-Bus strings, which must be UTF-8.
bool validText(const QByteArray& bytes)
{
    return g_utf8_validate(bytes.constData(), bytes.size(), nullptr);
}

// GLib would try to start a bus of its own (dbus-launch) when no session bus
// is known; with none there is no secret service to reach.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

int statusForError(const GError* error)
{
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return kOperationFailed; // e.g. an unlock prompt dismissed
    if (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR)
        return kServiceNotAvailable;
    return kOperationFailed;
}

std::unique_ptr<GHashTable, HashTableUnref> attributes(const QByteArray& service, const QByteArray& account)
{
    std::unique_ptr<GHashTable, HashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.constData()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.constData()));
    return table;
}

} // namespace

int findGenericPassword(const QByteArray& service, const QByteArray& account, QByteArray* password)
{
    if (password)
        password->clear();
    const QByteArray serviceName = untilZero(service);
    const QByteArray accountName = untilZero(account);
    if (!validText(serviceName) || !validText(accountName))
        return kOperationFailed;
    if (!sessionBusKnown())
        return kServiceNotAvailable;

    const auto table = attributes(serviceName, accountName);
    GError* rawError = nullptr;
    std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_password_lookupv_binary_sync(passwordSchema(), table.get(), nullptr, &rawError));
    const std::unique_ptr<GError, ErrorFree> error(rawError);
    if (error)
        return statusForError(error.get());
    if (!value)
        return kItemNotFound;
    if (password) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        *password = QByteArray(bytes, qsizetype(length));
    }
    return kSuccess;
}

int deleteGenericPassword(const QByteArray& service, const QByteArray& account)
{
    const QByteArray serviceName = untilZero(service);
    const QByteArray accountName = untilZero(account);
    if (!validText(serviceName) || !validText(accountName))
        return kOperationFailed;
    if (!sessionBusKnown())
        return kServiceNotAvailable;

    const auto table = attributes(serviceName, accountName);
    GError* rawError = nullptr;
    const gboolean removed = secret_password_clearv_sync(passwordSchema(), table.get(), nullptr, &rawError);
    const std::unique_ptr<GError, ErrorFree> error(rawError);
    if (error)
        return statusForError(error.get());
    return removed ? kSuccess : kItemNotFound;
}

int addGenericPassword(const QByteArray& service, const QByteArray& account, const QByteArray& password)
{
    const QByteArray serviceName = untilZero(service);
    const QByteArray accountName = untilZero(account);
    const QByteArray secretBytes = untilZero(password);
    if (!validText(serviceName) || !validText(accountName))
        return kOperationFailed;
    if (!sessionBusKnown())
        return kServiceNotAvailable;

    const auto table = attributes(serviceName, accountName);
    const QByteArray label = serviceName + " password for " + accountName;
    std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(secretBytes.constData(), gssize(secretBytes.size()), "text/plain"));
    GError* rawError = nullptr;
    const gboolean stored =
        secret_password_storev_binary_sync(passwordSchema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                           label.constData(), value.get(), nullptr, &rawError);
    const std::unique_ptr<GError, ErrorFree> error(rawError);
    if (error)
        return statusForError(error.get());
    return stored ? kSuccess : kOperationFailed;
}

} // namespace tw::secret
