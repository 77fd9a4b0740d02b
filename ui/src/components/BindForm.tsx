// E-mail binding of a signed-in account: the QQ e-mail, a code sent to it and the site
// password the account signs in with from then on.
import type { AccessModeProps, SubmitSteps } from '../accessAttempt';
import { customerAuth } from '../api';
import { AccessFormFrame } from './AccessFormFrame';
import { EmailField } from './EmailField';
import { NewPasswordFields, useNewPassword } from './NewPasswordFields';

export function BindForm({ attempt, accountId, baseUrl, onCancel }: AccessModeProps) {
  const secrets = useNewPassword();

  const steps: SubmitSteps = {
    prepare: () => {
      const checked = attempt.checkedEmail();
      const { password, verifyCode } = secrets.checked();
      return (id, deviceId) => customerAuth({ baseUrl, accountId: id, deviceId, email: checked, password, bind: true, verifyCode });
    },
    clearInputs: secrets.clear,
    clearSecrets: secrets.clear,
  };

  return (
    <>
      <p class="intro">
        绑定为可选操作。绑定后需使用邮箱和本站密码重新登录，原卡密将不能免密码恢复。余额、订阅和设备绑定保持不变。
      </p>
      <AccessFormFrame attempt={attempt} submitText="验证并绑定邮箱" signsIn={false} steps={steps} onCancel={onCancel}>
        <EmailField value={attempt.email} onInput={attempt.setEmail} />
        <NewPasswordFields attempt={attempt} codeFor={{ accountId: accountId ?? '' }} inputs={secrets} />
      </AccessFormFrame>
    </>
  );
}
